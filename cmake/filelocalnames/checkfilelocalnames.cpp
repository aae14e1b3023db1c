// checkfilelocalnames --source FOLDER [--build FOLDER] COMPILER ARGUMENT...
//
// The compiler launcher of the project's targets. Before the compiler
// compiles a batch of sources (or one source), it preprocesses it with the
// same arguments, macros kept (-dD), and reads what the compiler would see.
// Of each .cpp file under the source folder (not under the build folder) it
// refuses, outside the file's namespace (namespace { namespace ZR_FILE_ID {,
// see cmake/ZrFileLocalNames.cmake), whatever would reach the files after it
// in a batch, or another file's name compiled file by file:
// - a declaration in an anonymous namespace, however the namespace is opened
//   (a macro, attributes), and namespace ZR_FILE_ID outside one;
// - at namespace scope, a static function or variable, a constant, a
//   using-declaration or -directive, an alias, and any class, function or
//   variable defined under a name that no header declares (external linkage:
//   of two definitions the program gets one);
// - a macro that the file defines and does not undefine.
// Inside functions and classes anything goes. Prints "file:line: error: ..."
// for each, and then compiles only when it refused nothing.

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Holds the macro's name, not its value. Preprocessed code shows the value, which the checker
// learns from the macro's #define.
const char fileNamespaceMacro[] = "ZR_FILE_ID";

// Its text lies in the tokenizer's copy of the code, or is a literal.
struct Token
{
    std::string_view text;
    int line;
    // An index into Tokenizer::files(), not a line or a position.
    int file;
};

bool isIdentifierStart(char c)
{
    // The cast is needed because isalpha is undefined for the negative values a plain char can
    // have.
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool isIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isIdentifier(std::string_view text)
{
    // The first character is enough, as the tokenizer emits literals as "\"\"" and numbers as "0".
    return !text.empty() && isIdentifierStart(text[0]);
}

// The tokens of preprocessed code, each with its file and line as the line
// markers give them: comments are dropped, a literal becomes "", and of the
// preprocessor lines (-dD keeps the macro definitions) "#define NAME VALUE"
// and "#undef NAME" become three tokens each, the first word of the value the
// third.
class Tokenizer
{
public:
    explicit Tokenizer(std::string text) : m_text(std::move(text)) {}

    std::vector<Token> tokens()
    {
        std::vector<Token> result;
        // Stays true across blanks and block comments and turns false at the first token, so a #
        // in the middle of a line is not taken for a directive.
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
                const std::size_t begin = m_pos;
                // Saved first, because an escaped line end inside the directive moves m_line on.
                const int line = m_line;
                skipDirective();
                directive(begin, m_pos, line, result);
            } else {
                lineStart = false;
                const int line = m_line;
                // Literals are tried before identifiers, since a prefix such as L or u8 would
                // otherwise be read as a name and split from its string.
                if (rawStringAhead()) {
                    skipRawString();
                    result.push_back({"\"\"", line, m_file});
                } else if (literalAhead()) {
                    skipLiteral();
                    result.push_back({"\"\"", line, m_file});
                } else if (isIdentifierStart(c)) {
                    result.push_back({identifier(), line, m_file});
                } else if (std::isdigit(static_cast<unsigned char>(c))
                           || (c == '.' && m_pos + 1 < m_text.size()
                               && std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1])))) {
                    skipNumber();
                    result.push_back({"0", line, m_file});
                } else if (startsWith("::")) {
                    // The checker looks for qualified names, so :: is one token. Other punctuation
                    // goes out one character at a time: [[ is two tokens, and >> closes two
                    // template lists.
                    advance(2);
                    result.push_back({"::", line, m_file});
                } else {
                    result.push_back({std::string_view(m_text).substr(m_pos, 1), line, m_file});
                    advance(1);
                }
            }
        }
        return result;
    }

    // The files the line markers named, by the index a token holds.
    const std::vector<std::string>& files() const { return m_files; }

private:
    // "# 12 "file.cpp" 2" sets the file and line of what follows.
    void directive(std::size_t begin, std::size_t end, int line, std::vector<Token>& result)
    {
        const std::string_view text = std::string_view(m_text).substr(begin, end - begin);
        // Starts behind the #.
        std::size_t at = 1;
        // Returns the next word up to a blank or "(". Past the last word `at` becomes npos, and
        // further calls keep returning an empty view.
        const auto word = [&text, &at]() {
            at = text.find_first_not_of(" \t", at);
            if (at == std::string_view::npos)
                return std::string_view();
            const std::size_t stop = std::min(text.find_first_of(" \t(", at), text.size());
            const std::string_view found = text.substr(at, stop - at);
            at = stop;
            return found;
        };
        const std::string_view kind = word();
        // For marker 12 the line is set to 11. The newline that ends the marker is still unread
        // and brings it to 12.
        if (!kind.empty() && std::isdigit(static_cast<unsigned char>(kind[0]))) {
            const std::size_t open = text.find('"');
            const std::size_t close = text.rfind('"');
            if (open != std::string_view::npos && close > open) {
                m_file = fileIndex(std::string(text.substr(open + 1, close - open - 1)));
                // The line after the marker has the marker's number.
                m_line = std::stoi(std::string(kind)) - 1;
            }
        } else if (kind == "define" || kind == "undef") {
            const std::string_view name = word();
            // A "(" directly after the name opens a parameter list, which is skipped: "#define
            // MAX(a,b) a" gives MAX and a. In "#define X (1)" a blank comes first, so nothing is
            // skipped, and the value is empty because a word stops at "(".
            if (at < text.size() && text[at] == '(')
                at = std::min(text.find(')', at), text.size() - 1) + 1;
            const std::string_view value = word();
            // Three tokens go out even when the value is empty, as for #undef, so the checker can
            // step over a directive by a fixed count.
            result.push_back({kind == "define" ? "#define" : "#undef", line, m_file});
            result.push_back({name, line, m_file});
            result.push_back({value, line, m_file});
        }
    }

    int fileIndex(const std::string& file)
    {
        // Code returns to a file after each of its includes, and must get the same index again.
        const auto known = m_fileIndexes.find(file);
        if (known != m_fileIndexes.end())
            return known->second;
        m_files.push_back(file);
        return m_fileIndexes[file] = static_cast<int>(m_files.size() - 1);
    }

    bool startsWith(const char* text) const
    {
        return m_text.compare(m_pos, std::char_traits<char>::length(text), text) == 0;
    }

    void advance(std::size_t count)
    {
        // Moving m_pos here and nowhere else keeps m_line right. Asking for more than is left
        // stops at the end of the text.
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
        // The newline itself is left for the main loop, which counts it and marks a new line
        // start.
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
        // u8 must be tried before u, which would match its first letter and leave the 8 before the
        // quote.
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
        // The delimiter between the quote and "(" is part of the end: R"ab(x)ab" closes at )ab",
        // so quotes and brackets in the text do not end it.
        const std::string end = ")" + m_text.substr(m_pos, open - m_pos) + "\"";
        const std::size_t close = m_text.find(end, open);
        advance(close == std::string::npos ? m_text.size() : close + end.size() - m_pos);
    }

    bool literalAhead() const
    {
        // A name such as user also starts with a prefix letter, but no quote follows, so it goes
        // on to be read as an identifier.
        const std::size_t q = m_pos + prefixLength();
        return q < m_text.size() && (m_text[q] == '"' || m_text[q] == '\'');
    }

    void skipLiteral()
    {
        advance(prefixLength());
        const char quote = m_text[m_pos];
        advance(1);
        // A backslash takes the next character with it, so an escaped quote does not end the
        // literal.
        while (m_pos < m_text.size() && m_text[m_pos] != quote && m_text[m_pos] != '\n')
            advance(m_text[m_pos] == '\\' ? 2 : 1);
        advance(1);
    }

    std::string_view identifier()
    {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && isIdentifierChar(m_text[m_pos]))
            advance(1);
        return std::string_view(m_text).substr(start, m_pos - start);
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
                // Left behind, the separator would open a character literal and swallow code up to
                // the next quote.
                advance(1);
            } else {
                break;
            }
        }
    }

    std::string m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
    int m_file = 0;
    // Index 0 is a nameless file, for text ahead of the first line marker.
    std::vector<std::string> m_files{std::string()};
    std::unordered_map<std::string, int> m_fileIndexes;
};

// What an open brace at namespace level stands for. Linkage is an extern "C" block; FileNamespace
// is the one scope whose contents are not checked.
enum class Scope { Namespace, Anonymous, FileNamespace, Linkage };

class Checker
{
public:
    Checker(std::vector<Token> tokens, std::vector<std::string> files,
            const std::string& sourceFolder, const std::string& buildFolder)
        : m_tokens(std::move(tokens)), m_files(std::move(files))
    {
        // Worked out once per file, so checking a token is a lookup by its file index.
        for (const std::string& file : m_files)
            m_checked.push_back(isProjectSource(file, sourceFolder, buildFolder));
    }

    // Walks the tokens once. `statement` is where the current declaration began, and a ";" or "{"
    // ends it. Namespace and linkage braces push a scope and their contents are read as
    // declarations; other braces raise otherDepth and their contents are passed over. Scopes and
    // the error count build up in the members, so a checker is good for one call.
    int errors()
    {
        std::size_t statement = 0;
        int otherDepth = 0; // braces open inside a class, function or initializer
        for (std::size_t i = 0; i < m_tokens.size(); ++i) {
            const std::string_view t = text(i);
            if (t == "#define" || t == "#undef") {
                // Handled before the depth test, because a macro defined inside a function body
                // outlives its braces. A directive at the start of a declaration moves that start
                // past its three tokens.
                macro(i);
                if (statement == i)
                    statement = i + 3;
                i += 2;
                continue;
            }
            if (otherDepth > 0) {
                if (t == "{")
                    ++otherDepth;
                else if (t == "}" && --otherDepth == 0 && text(i + 1) != ";")
                    statement = i + 1; // a function ends at its "}", a class at its ";"
                continue;
            }
            if (t == ";") {
                declaration(statement, i, false);
                statement = i + 1;
            } else if (t == "{") {
                // In "namespace A { int f() { return 1; } }" the first brace opens a scope, and
                // the second ends the declaration of f and starts a skipped body.
                if (!opensScope(statement, i)) {
                    declaration(statement, i, true);
                    otherDepth = 1;
                    continue;
                }
                statement = i + 1;
            } else if (t == "}") {
                if (!m_scopes.empty()) {
                    // "namespace A::B {" added two names under one brace, so its "}" must take two
                    // away. A "}" with no scope open is ignored.
                    m_namespaces.resize(m_namespaces.size() - m_names.back());
                    m_scopes.pop_back();
                    m_names.pop_back();
                }
                statement = i + 1;
            }
        }
        // What is left here was defined in a checked file and is still defined at the end of the
        // text.
        for (const auto& macro : m_macros)
            report(macro.second, "macro '" + macro.first + "' defined and not undefined: in a "
                                 "batch it holds for the files after it; #undef it");
        return m_errors;
    }

private:
    static bool startsWithFolder(const std::string& path, const std::string& folder)
    {
        // The character after the folder must be a slash: /src holds /src/a.cpp but not
        // /src2/a.cpp. An empty folder holds nothing, so leaving out --build excludes nothing.
        return !folder.empty() && path.compare(0, folder.size(), folder) == 0
            && (path.size() == folder.size() || path[folder.size()] == '/');
    }

    static bool isProjectSource(const std::string& file, const std::string& sourceFolder,
                                const std::string& buildFolder)
    {
        const std::string suffix = ".cpp";
        return file.size() > suffix.size()
            && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0
            && startsWithFolder(file, sourceFolder) && !startsWithFolder(file, buildFolder);
    }

    std::string_view text(std::size_t i) const
    {
        // Past the end this gives an empty view, which lets callers look ahead without testing the
        // range.
        return i < m_tokens.size() ? m_tokens[i].text : std::string_view();
    }

    bool checked(std::size_t i) const
    {
        // Decided by the token's own file, so header code in the same text is not checked but
        // recorded as declared.
        return i < m_tokens.size() && m_checked[static_cast<std::size_t>(m_tokens[i].file)];
    }

    bool in(Scope scope) const
    {
        // Looks at the whole stack, so a namespace nested deeper inside the file's namespace is
        // exempt too.
        for (const Scope s : m_scopes) {
            if (s == scope)
                return true;
        }
        return false;
    }

    std::string qualified(std::string_view name) const
    {
        // Inside namespace Zr the name f becomes Zr::f. Anonymous namespaces and linkage blocks
        // add nothing.
        std::string result;
        for (const std::string& space : m_namespaces)
            result += space + "::";
        return result.append(name);
    }

    void macro(std::size_t i)
    {
        const std::string name(text(i + 1));
        if (text(i) == "#undef") {
            // An #undef clears the macro whichever file it stands in.
            m_macros.erase(name);
            return;
        }
        // Taken from any file and kept apart, so this macro is never reported as left defined.
        if (name == fileNamespaceMacro)
            m_fileNamespace = std::string(text(i + 2));
        else if (checked(i))
            m_macros[name] = i;
    }

    // A namespace or a linkage block opens at `open`: its scope is pushed.
    bool opensScope(std::size_t begin, std::size_t open)
    {
        std::size_t i = begin;
        if (text(i) == "inline")
            ++i;
        // Exactly extern, a literal and the brace: 'extern "C" void f() {' does not match and is
        // read as a function.
        if (text(i) == "extern" && i + 2 == open && text(i + 1) == "\"\"") {
            push(Scope::Linkage, {});
            return true;
        }
        if (text(i) != "namespace")
            return false;
        // A::B gives two names, an inline between them is passed over, and no names at all means
        // an anonymous namespace.
        std::vector<std::string> names;
        for (std::size_t k = i + 1; k < open; ++k) {
            const std::string_view t = text(k);
            if (t == "[" || t == "__attribute__")
                break; // attributes, after a name or in place of one
            if (isIdentifier(t) && t != "inline")
                names.emplace_back(t);
            else if (t != "::" && t != "inline")
                return false;
        }
        const bool fileNamespace = names.size() == 1 && isFileNamespace(names.front());
        // In the accepted form, the outer anonymous namespace passes because the file's namespace
        // opens right behind its brace, and the inner one because its parent is anonymous. From
        // there on in(Scope::FileNamespace) holds and nothing more is checked.
        if (checked(begin) && !in(Scope::FileNamespace)) {
            if (fileNamespace && (m_scopes.empty() || m_scopes.back() != Scope::Anonymous))
                report(begin, "namespace ZR_FILE_ID outside an anonymous namespace: compiled "
                              "file by file its names are every file's");
            else if (!fileNamespace && in(Scope::Anonymous))
                report(begin, "namespace in an anonymous namespace outside namespace "
                              "ZR_FILE_ID: in a batch its names reach the files after it");
            else if (names.empty() && !opensFileNamespace(open + 1))
                report(begin, "anonymous namespace outside namespace ZR_FILE_ID: in a batch "
                              "its names reach the files after it");
        }
        // The scope is pushed even after a report. Otherwise its "}" would close the wrong scope.
        if (names.empty())
            push(Scope::Anonymous, {});
        else
            push(fileNamespace ? Scope::FileNamespace : Scope::Namespace, names);
        return true;
    }

    bool opensFileNamespace(std::size_t i) const
    {
        return text(i) == "namespace" && isFileNamespace(text(i + 1)) && text(i + 2) == "{";
    }

    // The name ZR_FILE_ID stands for, as the last "#define ZR_FILE_ID" gave it.
    bool isFileNamespace(std::string_view name) const
    {
        // Until the macro has been defined, no namespace counts as the file's own.
        return !m_fileNamespace.empty() && name == m_fileNamespace;
    }

    void push(Scope scope, const std::vector<std::string>& names)
    {
        m_scopes.push_back(scope);
        // Zero for anonymous and linkage scopes, which keeps this stack in step with m_scopes.
        m_names.push_back(names.size());
        m_namespaces.insert(m_namespaces.end(), names.begin(), names.end());
    }

    // A declaration at namespace scope, from `begin` up to its ";" or to the
    // "{" of its body.
    void declaration(std::size_t begin, std::size_t end, bool body)
    {
        // A stray ";" gives an empty range.
        if (begin >= end)
            return;
        const bool check = checked(begin) && !in(Scope::FileNamespace);
        if (check && in(Scope::Anonymous)) {
            // One report is enough here, whatever kind of declaration it is.
            report(begin, "in an anonymous namespace outside namespace ZR_FILE_ID: in a batch "
                          "its names reach the files after it");
            return;
        }
        const std::string_view first = text(begin);
        if (first == "static_assert" || first == "friend" || first == ";")
            return;
        // In files that are not checked these are passed without being recorded, so an alias in a
        // header declares no name for later.
        if (first == "using" || first == "typedef"
            || (first == "namespace" && text(begin + 2) == "=")) {
            if (check)
                report(begin, first == "using" && text(begin + 1) == "namespace"
                                      ? "using-directive at namespace scope: in a batch it holds "
                                        "for the files after it; put it in a function or in "
                                        "namespace ZR_FILE_ID"
                                      : "using-declaration or alias at namespace scope: in a "
                                        "batch it holds for the files after it; put it in a "
                                        "function or in namespace ZR_FILE_ID");
            return;
        }
        std::size_t i = begin;
        bool isTemplate = false;
        if (first == "extern" && text(begin + 1) == "template")
            return; // an explicit instantiation of a declared template
        if (first == "template") {
            // "template class X<int>;" has no "<" next, and "template <>" closes at once.
            if (text(i + 1) != "<" || text(i + 2) == ">")
                return; // an explicit instantiation or specialization
            // Counts nested lists, so "template <template <class> class T> void f()" goes on at
            // void. A class in the parameter list would otherwise be taken for a type declaration
            // below.
            int angles = 0;
            for (; i < end; ++i) {
                if (text(i) == "<")
                    ++angles;
                else if (text(i) == ">" && --angles == 0)
                    break;
            }
            ++i;
            isTemplate = true;
        }
        // A class keyword ahead of any "(", "=" or "::" makes this a type. In "void f(struct A*)"
        // the bracket comes first, so it is read as a function.
        for (std::size_t k = i; k < end; ++k) {
            const std::string_view t = text(k);
            if (t == "class" || t == "struct" || t == "union" || t == "enum") {
                typeDeclaration(k, end, body, check);
                return;
            }
            if (t == "(" || t == "=" || t == "::")
                break;
        }
        // For the name and for static, `end` means not found.
        std::size_t name = end;
        std::size_t staticToken = end;
        bool isConstant = false;
        bool isExtern = false;
        std::string operatorName;
        // Each identifier replaces the one before, so the last ahead of "(", "=", "{" or "[" is
        // the name: "unsigned long count = 0" ends with count.
        for (std::size_t k = i; k < end; ++k) {
            const std::string_view t = text(k);
            if (t == "operator") {
                name = k;
                // For operator() the first "(" is part of the name, which is why it does not stop
                // the loop right after the keyword.
                for (++k; k < end && (text(k) != "(" || k == name + 1); ++k)
                    operatorName.append(text(k));
                break;
            }
            // Attributes are jumped over whole. Their words would pass for the name, and their
            // brackets would end the search.
            if (t == "[" && text(k + 1) == "[") {
                k = skipBalanced(k, end, "[", "]");
                continue;
            }
            if (t == "__attribute__" || t == "alignas" || t == "__declspec") {
                k = skipBalanced(k + 1, end, "(", ")");
                continue;
            }
            if (t == "(" || t == "=" || t == "{" || t == "[")
                break;
            if (t == "static")
                staticToken = k;
            else if (t == "const" || t == "constexpr")
                isConstant = true;
            else if (t == "extern")
                isExtern = true;
            else if (isIdentifier(t))
                name = k;
        }
        if (name == end)
            return;
        const std::string nameText = operatorName.empty() ? std::string(text(name)) : "operator" + operatorName;
        const std::size_t after = operatorName.empty() ? name + 1 : nameFollower(name, end);
        if (name > begin && (text(name - 1) == "::" || text(name - 1) == "~"))
            return; // a member or a qualified name, declared where it belongs
        const bool function = text(after) == "(";
        // Functions carry their parameter types, as in Zr::f(int), so a declared overload does not
        // vouch for another one. A variable is its qualified name alone.
        const std::string key = qualified(nameText) + (function ? parameters(after) : "");
        // Includes come ahead of the code that uses them, so by the time a definition is checked
        // the headers' names are in the set. Names in the file's namespace land here as well,
        // under its own qualifier.
        if (!check) {
            m_declared.insert(key);
            return;
        }
        if (staticToken != end) {
            report(staticToken, "static at namespace scope outside namespace ZR_FILE_ID: in a batch "
                         "its name reaches the files after it");
            return;
        }
        // Such a prototype is not recorded either: a source file cannot vouch for its own
        // function.
        if (function && !body)
            return; // a declaration only: its definition is checked where it is
        // A constexpr function is no constant here; it goes on to the test for a header
        // declaration.
        if (!function && isConstant && !isExtern) {
            report(begin, "constant at namespace scope outside namespace ZR_FILE_ID: in a "
                         "batch its name reaches the files after it");
            return;
        }
        // Only a main outside named namespaces is the program's entry point.
        if (isExtern || (function && nameText == "main" && m_namespaces.empty()))
            return;
        if (!m_declared.count(key))
            report(name, "'" + key + "' has external linkage and no header declares it: in "
                         "a batch it reaches the files after it, and another file may define it "
                         "too; put it in namespace ZR_FILE_ID"
                         + std::string(isTemplate ? " (a template)" : ""));
    }

    // The index of the closing token of the group that opens at `k`.
    std::size_t skipBalanced(std::size_t k, std::size_t end, const char* open,
                             const char* close) const
    {
        // Returns `end` when the group never closes, which also ends the caller's loop.
        int depth = 0;
        for (; k < end; ++k) {
            if (text(k) == open)
                ++depth;
            else if (text(k) == close && --depth == 0)
                break;
        }
        return k;
    }

    std::size_t nameFollower(std::size_t name, std::size_t end) const
    {
        std::size_t k = name + 1;
        // The "(" of operator() is stepped over, so the result is the bracket that opens the
        // parameters.
        if (text(k) == "(")
            ++k;
        for (; k < end && text(k) != "("; ++k) {
        }
        return k;
    }

    void typeDeclaration(std::size_t classKey, std::size_t end, bool body, bool check)
    {
        std::size_t k = classKey + 1;
        if (text(k) == "class" || text(k) == "struct")
            ++k; // enum class
        std::size_t name = end;
        // Follows a qualified name to its last part: in "class A::B" the search ends at B, and the
        // "::" before it then marks a nested class.
        for (; k < end; ++k) {
            const std::string_view t = text(k);
            if (t == "[") {
                k = skipBalanced(k, end, "[", "]");
            } else if (t == "__attribute__" || t == "alignas" || t == "__declspec") {
                k = skipBalanced(k + 1, end, "(", ")");
            } else if (isIdentifier(t) && t != "final") {
                name = k;
                if (text(k + 1) != "::")
                    break;
            } else if (t != "::") {
                break;
            }
        }
        if (name == end || text(name - 1) == "::")
            return; // anonymous, or a nested class declared in its own
        const std::string key = qualified(text(name));
        const std::string_view after = text(name + 1);
        // In "struct A f() {" the name is followed by f, so the brace belongs to a function and A
        // is not defined. The ";" after a class brings a second visit with body false, so no class
        // is reported twice.
        const bool defines = body && (name + 1 == end || after == ":" || after == "final");
        if (!check) {
            // A forward declaration in a header is enough for the name to count as declared.
            m_declared.insert(key);
            return;
        }
        if (defines && !m_declared.count(key) && !hasMetaObject(end))
            report(name, "'" + key + "' has external linkage and no header declares it: in a "
                         "batch it reaches the files after it, and another file's class of its "
                         "name would share one definition of its inline members; put it in "
                         "namespace ZR_FILE_ID");
    }

    // Q_OBJECT and Q_GADGET declare a meta-object that moc defines out of
    // line: a second class of the name fails to build, in a batch or not.
    bool hasMetaObject(std::size_t open) const
    {
        // Depth 1 holds the class's direct members. A meta-object of a nested class lies deeper
        // and does not count for the outer one.
        int depth = 0;
        for (std::size_t k = open; k < m_tokens.size(); ++k) {
            const std::string_view t = text(k);
            if (t == "{")
                ++depth;
            else if (t == "}" && --depth == 0)
                return false;
            else if (depth == 1 && t == "staticMetaObject")
                return true;
        }
        return false;
    }

    // "(long,const QString&)" of "(long value, const QString& name = {})":
    // an overload of another parameter list is another function.
    std::string parameters(std::size_t open) const
    {
        // A parameter that ends in one of these has no name to drop: "unsigned int" stays whole,
        // while "int value" loses value.
        static const std::set<std::string> builtins = {
                "bool",  "char",     "char16_t", "char32_t", "double", "float",   "int",
                "long",  "short",    "signed",   "unsigned", "void",   "wchar_t", "const",
                "volatile", "auto"};
        std::string result = "(";
        std::vector<std::string> parameter;
        int depth = 0;
        bool defaultValue = false;
        const auto flush = [&]() {
            if (parameter.size() > 1 && isIdentifier(parameter.back())
                && !builtins.count(parameter.back()))
                parameter.pop_back(); // its name
            // "Zr::ZrObject" and "ZrObject", as a using-declaration lets a
            // file write it, are one type here.
            for (std::size_t k = 1; k + 1 < parameter.size(); ++k) {
                // Zr, ::, ZrObject shrinks to ZrObject. The erase shifts the later tokens, so the
                // scan starts again, which also strips longer chains.
                if (parameter[k] == "::" && isIdentifier(parameter[k - 1])) {
                    parameter.erase(parameter.begin() + static_cast<long>(k) - 1,
                                    parameter.begin() + static_cast<long>(k) + 1);
                    k = 0;
                }
            }
            // A blank goes just between two words, so "const QString &" and "const QString&" give
            // the same text.
            for (std::size_t k = 0; k < parameter.size(); ++k)
                result += (k > 0 && isIdentifier(parameter[k]) && isIdentifier(parameter[k - 1])
                                   ? " " : "") + parameter[k];
            parameter.clear();
            defaultValue = false;
        };
        for (std::size_t k = open; k < m_tokens.size(); ++k) {
            const std::string_view t = text(k);
            if (t == "(" || t == "<" || t == "[" || t == "{")
                ++depth;
            else if (t == ")" || t == ">" || t == "]" || t == "}")
                --depth;
            // The closing bracket ends the last parameter. An empty list gives "()".
            if (depth == 0) {
                flush();
                break;
            }
            if (k == open)
                continue;
            // The comma in QMap<int, int> lies at depth 2 and does not split the parameter.
            if (depth == 1 && t == ",") {
                flush();
                result += ",";
            } else if (depth == 1 && t == "=") {
                // Dropped up to the next comma, since a default stands in the header's declaration
                // but not in the definition, and both must give the same key.
                defaultValue = true;
            } else if (!defaultValue) {
                parameter.emplace_back(t);
            }
        }
        return result + ")";
    }

    void report(std::size_t token, const std::string& what)
    {
        const Token& t = m_tokens[token];
        std::fprintf(stderr, "%s:%d: error: %s\n", m_files[static_cast<std::size_t>(t.file)].c_str(),
                     t.line, what.c_str());
        ++m_errors;
    }

    std::vector<Token> m_tokens;
    std::vector<std::string> m_files;
    std::vector<bool> m_checked;
    // Grows and shrinks together with m_names, one entry per open namespace or linkage brace.
    std::vector<Scope> m_scopes;
    std::vector<std::size_t> m_names; // of m_namespaces, per scope
    std::vector<std::string> m_namespaces;
    std::string m_fileNamespace;
    std::set<std::string> m_declared;
    // Maps to the token of the latest definition, which gives the reported line.
    std::map<std::string, std::size_t> m_macros;
    int m_errors = 0;
};

int run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // The pointers lead into `arguments`, which outlives the call. execvp takes non-const pointers
    // and needs the null at the end.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // No shell takes part, so arguments with blanks or quotes arrive unchanged.
    const pid_t child = fork();
    if (child < 0)
        return 127;
    if (child == 0) {
        execvp(argv[0], argv.data());
        // Reached only when execvp failed. _exit leaves without running the parent's exit handlers
        // or flushing its copied buffers.
        std::perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, which then has to be repeated.
    while (waitpid(child, &status, 0) < 0) {
    }
    // A child killed by signal 9 gives 137, as a shell reports it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The compile command made to preprocess into `output`: no object, no
// dependency file.
std::vector<std::string> preprocessCommand(const std::vector<std::string>& compile,
                                           const std::string& output)
{
    std::vector<std::string> result;
    // "g++ -MD -MF a.d -o a.o -c a.cpp" becomes "g++ -E a.cpp -dD -o OUTPUT". Options with a
    // separate value drop that value too, or it would be left as an input file.
    for (std::size_t i = 0; i < compile.size(); ++i) {
        const std::string& argument = compile[i];
        if (argument == "-o" || argument == "-MF" || argument == "-MT" || argument == "-MQ") {
            ++i;
        } else if (argument == "-c") {
            result.push_back("-E");
        } else if (argument != "-MD" && argument != "-MMD") {
            result.push_back(argument);
        }
    }
    result.insert(result.end(), {"-dD", "-o", output});
    return result;
}

std::string objectOf(const std::vector<std::string>& compile)
{
    // Finds -o as a word of its own. Without one the result is empty, and main prints its usage.
    for (std::size_t i = 0; i + 1 < compile.size(); ++i) {
        if (compile[i] == "-o")
            return compile[i + 1];
    }
    return std::string();
}

} // namespace

int main(int argc, char** argv)
{
    std::string sourceFolder;
    std::string buildFolder;
    int i = 1;
    // Options are read in pairs until the first word that is neither, which is the compiler. What
    // follows is left to it untouched.
    for (; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--source")
            sourceFolder = argv[i + 1];
        else if (option == "--build")
            buildFolder = argv[i + 1];
        else
            break;
    }
    const std::vector<std::string> compile(argv + i, argv + argc);
    const std::string object = objectOf(compile);
    if (compile.empty() || object.empty() || sourceFolder.empty()) {
        std::fprintf(stderr, "usage: %s --source FOLDER [--build FOLDER] COMPILER ARGUMENT... "
                             "-o OBJECT ...\n", argv[0]);
        return 2;
    }
    // Named after the object file, so compilers running side by side for different objects do not
    // share it.
    const std::string preprocessed = object + ".names.ii";
    if (run(preprocessCommand(compile, preprocessed)) == 0) {
        std::ifstream file(preprocessed, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        // Removed as soon as it is in memory, so a refusal below leaves no file behind.
        std::remove(preprocessed.c_str());
        // Must outlive the checker, whose tokens point into its text. tokens() also has to run
        // before files(), as it fills that list.
        Tokenizer tokenizer(content.str());
        std::vector<Token> tokens = tokenizer.tokens();
        // Returning before the compiler runs leaves the object unbuilt, and the build sees a
        // failed compile.
        if (Checker(std::move(tokens), tokenizer.files(), sourceFolder, buildFolder).errors() > 0)
            return 1;
    }
    // A source that does not preprocess gets the compiler's own errors.
    return run(compile);
}
