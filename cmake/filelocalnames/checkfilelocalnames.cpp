// checkfilelocalnames FILE.cpp...
//
// Refuses what a file of a batch would share with the files after it: outside
// the file's own namespace (namespace { namespace ZR_FILE_ID {, see
// cmake/ZrFileLocalNames.cmake), an anonymous namespace, a static function or
// variable, or a constant at namespace scope; a using-directive at namespace
// scope; and namespace ZR_FILE_ID outside an anonymous namespace. Inside
// functions and classes anything goes. Prints "file:line: error: ..." for
// each and exits with 1 when it found any.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char fileNamespace[] = "ZR_FILE_ID";

struct Token
{
    std::string text;
    int line;
};

bool isIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isIdentifier(const std::string& text)
{
    return !text.empty() && isIdentifierStart(text[0]);
}

// The tokens of the code: comments, preprocessor lines and the contents of
// string and character literals are dropped (a literal becomes "").
class Tokenizer
{
public:
    explicit Tokenizer(std::string text) : m_text(std::move(text)) {}

    std::vector<Token> tokens()
    {
        std::vector<Token> result;
        bool lineStart = true;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                lineStart = true;
                advance(1);
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                advance(1);
            } else if (startsWith("//")) {
                skipLine();
            } else if (startsWith("/*")) {
                skipBlockComment();
            } else if (lineStart && c == '#') {
                skipDirective();
            } else {
                lineStart = false;
                const int line = m_line;
                if (rawStringAhead()) {
                    skipRawString();
                    result.push_back({"\"\"", line});
                } else if (literalAhead()) {
                    skipLiteral();
                    result.push_back({"\"\"", line});
                } else if (isIdentifierStart(c)) {
                    result.push_back({identifier(), line});
                } else if (std::isdigit(static_cast<unsigned char>(c))
                           || (c == '.' && m_pos + 1 < m_text.size()
                               && std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1])))) {
                    skipNumber();
                    result.push_back({"0", line});
                } else if (startsWith("::")) {
                    advance(2);
                    result.push_back({"::", line});
                } else {
                    advance(1);
                    result.push_back({std::string(1, c), line});
                }
            }
        }
        return result;
    }

private:
    bool startsWith(const char* text) const
    {
        return m_text.compare(m_pos, std::char_traits<char>::length(text), text) == 0;
    }

    void advance(std::size_t count)
    {
        for (std::size_t i = 0; i < count && m_pos < m_text.size(); ++i, ++m_pos) {
            if (m_text[m_pos] == '\n')
                ++m_line;
        }
    }

    void skipLine()
    {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n')
            advance(1);
    }

    void skipBlockComment()
    {
        advance(2);
        while (m_pos < m_text.size() && !startsWith("*/"))
            advance(1);
        advance(2);
    }

    // To the end of the line, past escaped line ends and comments.
    void skipDirective()
    {
        while (m_pos < m_text.size() && m_text[m_pos] != '\n') {
            if (startsWith("\\\n"))
                advance(2);
            else if (startsWith("/*"))
                skipBlockComment();
            else if (startsWith("//"))
                skipLine();
            else
                advance(1);
        }
    }

    std::size_t prefixLength() const
    {
        for (const char* prefix : {"u8", "u", "U", "L"}) {
            if (startsWith(prefix))
                return std::char_traits<char>::length(prefix);
        }
        return 0;
    }

    bool rawStringAhead() const
    {
        const std::size_t r = m_pos + prefixLength();
        return m_text.compare(r, 2, "R\"") == 0;
    }

    void skipRawString()
    {
        advance(prefixLength() + 2);
        const std::size_t open = m_text.find('(', m_pos);
        if (open == std::string::npos) {
            advance(m_text.size());
            return;
        }
        const std::string end = ")" + m_text.substr(m_pos, open - m_pos) + "\"";
        const std::size_t close = m_text.find(end, open);
        advance(close == std::string::npos ? m_text.size() : close + end.size() - m_pos);
    }

    bool literalAhead() const
    {
        const std::size_t q = m_pos + prefixLength();
        return q < m_text.size() && (m_text[q] == '"' || m_text[q] == '\'');
    }

    void skipLiteral()
    {
        advance(prefixLength());
        const char quote = m_text[m_pos];
        advance(1);
        while (m_pos < m_text.size() && m_text[m_pos] != quote && m_text[m_pos] != '\n')
            advance(m_text[m_pos] == '\\' ? 2 : 1);
        advance(1);
    }

    std::string identifier()
    {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && isIdentifierChar(m_text[m_pos]))
            advance(1);
        return m_text.substr(start, m_pos - start);
    }

    // Digit separators (1'000) and exponents (1e+5) belong to the number.
    void skipNumber()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (isIdentifierChar(c) || c == '.') {
                const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                advance(1);
                if ((lower == 'e' || lower == 'p') && m_pos < m_text.size()
                    && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                    advance(1);
            } else if (c == '\'' && m_pos + 1 < m_text.size()
                       && isIdentifierChar(m_text[m_pos + 1])) {
                advance(1);
            } else {
                break;
            }
        }
    }

    std::string m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
};

enum class Scope { Namespace, Anonymous, FileNamespace, Linkage, Other };

class Checker
{
public:
    Checker(std::string path, std::vector<Token> tokens)
        : m_path(std::move(path)), m_tokens(std::move(tokens))
    {
    }

    int errors()
    {
        std::vector<Scope> scopes;
        int otherDepth = 0; // braces open inside a class, function or initializer
        std::size_t statement = 0;
        for (std::size_t i = 0; i < m_tokens.size(); ++i) {
            const std::string& text = m_tokens[i].text;
            if (otherDepth > 0) {
                if (text == "{")
                    ++otherDepth;
                else if (text == "}" && --otherDepth == 0)
                    statement = i + 1;
                continue;
            }
            if (text == ";") {
                checkStatement(statement, i, fileLocal(scopes));
                statement = i + 1;
            } else if (text == "{") {
                const Scope scope = scopeOf(statement, i);
                if (scope == Scope::Other) {
                    checkStatement(statement, i, fileLocal(scopes));
                    otherDepth = 1;
                } else {
                    if (scope == Scope::Anonymous && !fileLocal(scopes)
                        && !opensFileNamespace(i + 1))
                        report(statement, "anonymous namespace outside namespace ZR_FILE_ID: in "
                                          "a batch its names reach the files after it");
                    // Without it the names would have external linkage: one
                    // name in two files compiled one by one breaks the program.
                    if (scope == Scope::FileNamespace
                        && (scopes.empty() || scopes.back() != Scope::Anonymous))
                        report(statement, "namespace ZR_FILE_ID outside an anonymous namespace: "
                                          "compiled file by file its names are every file's");
                    scopes.push_back(scope);
                }
                statement = i + 1;
            } else if (text == "}") {
                if (!scopes.empty())
                    scopes.pop_back();
                statement = i + 1;
            }
        }
        return m_errors;
    }

private:
    // Inside the file's namespace; or inside an anonymous namespace, which
    // is reported once where it opens.
    static bool fileLocal(const std::vector<Scope>& scopes)
    {
        for (const Scope scope : scopes) {
            if (scope == Scope::FileNamespace || scope == Scope::Anonymous)
                return true;
        }
        return false;
    }

    const std::string& text(std::size_t i) const
    {
        static const std::string none;
        return i < m_tokens.size() ? m_tokens[i].text : none;
    }

    // What the "{" at `open` opens, by the tokens of its statement.
    Scope scopeOf(std::size_t begin, std::size_t open) const
    {
        std::size_t i = begin;
        if (text(i) == "inline")
            ++i;
        if (text(i) == "namespace") {
            if (i + 1 == open)
                return Scope::Anonymous;
            if (i + 2 == open && text(i + 1) == fileNamespace)
                return Scope::FileNamespace;
            for (std::size_t k = i + 1; k < open; ++k) {
                if (!isIdentifier(text(k)) && text(k) != "::")
                    return Scope::Other;
            }
            return Scope::Namespace;
        }
        if (text(begin) == "extern" && begin + 2 == open && text(begin + 1) == "\"\"")
            return Scope::Linkage;
        return Scope::Other;
    }

    bool opensFileNamespace(std::size_t i) const
    {
        return text(i) == "namespace" && text(i + 1) == fileNamespace && text(i + 2) == "{";
    }

    // A declaration at namespace scope, up to its ";" or its first "{".
    void checkStatement(std::size_t begin, std::size_t end, bool fileLocal)
    {
        if (begin >= end || fileLocal)
            return;
        if (text(begin) == "using" && text(begin + 1) == "namespace") {
            report(begin, "using-directive at namespace scope: in a batch it holds for the files "
                          "after it too; put it in a function or in namespace ZR_FILE_ID");
            return;
        }
        for (std::size_t i = begin; i < end; ++i) {
            if (text(i) == "static") {
                report(i, "static at namespace scope outside namespace ZR_FILE_ID: in a batch "
                          "its name reaches the files after it");
                return;
            }
        }
        if (isConstant(begin, end))
            report(begin, "constant at namespace scope outside namespace ZR_FILE_ID: in a batch "
                          "its name reaches the files after it");
    }

    // "const T name = ...", "constexpr T name[] {...}": a variable with internal
    // linkage; not a function, a type, a member's definition or an alias.
    bool isConstant(std::size_t begin, std::size_t end) const
    {
        static const char* const notVariables[] = {"using",  "typedef", "template", "extern",
                                                   "friend", "class",   "struct",   "enum",
                                                   "union",  "namespace", "static_assert"};
        for (const char* word : notVariables) {
            if (text(begin) == word)
                return false;
        }
        bool constant = false;
        std::size_t name = end;
        for (std::size_t i = begin; i < end; ++i) {
            const std::string& t = text(i);
            if (t == "=" || t == "{")
                break;
            if (t == "(")
                return false;
            if (t == "const" || t == "constexpr")
                constant = true;
            else if (isIdentifier(t))
                name = i;
        }
        return constant && name != end && name > begin && text(name - 1) != "::";
    }

    void report(std::size_t token, const char* what)
    {
        std::fprintf(stderr, "%s:%d: error: %s\n", m_path.c_str(), m_tokens[token].line, what);
        ++m_errors;
    }

    std::string m_path;
    std::vector<Token> m_tokens;
    int m_errors = 0;
};

} // namespace

int main(int argc, char** argv)
{
    int errors = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "%s: error: cannot read the file\n", argv[i]);
            ++errors;
            continue;
        }
        std::ostringstream text;
        text << file.rdbuf();
        errors += Checker(argv[i], Tokenizer(text.str()).tokens()).errors();
    }
    return errors == 0 ? 0 : 1;
}
