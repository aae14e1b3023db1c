// A GCC plugin, loaded into the compiles of batches (CMake's unity files):
// it refuses whatever one .cpp file of the batch takes from another. Each
// file of a batch must get every declaration, macro, specialisation,
// deduction guide and pragma state it uses from itself or from a header it
// includes, as it would compiled on its own. The compiler's own view is
// checked while it compiles: its line maps tell which file of the batch read
// each line, its trees what each function, declaration and type refers to,
// and the preprocessor's callbacks which macro each use expands.
#include "gcc-plugin.h"
#include "plugin-version.h"
#include "tree.h"
#include "cp/cp-tree.h"
#include "c-family/c-common.h"
#include "c-family/c-pragma.h"
#include "incpath.h"
#include "diagnostic-core.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Hangs on two sets of compiler hooks that share the state in the unnamed namespace below.
// plugin_init registers the tree events; at the start of the unit onStartUnit decides whether the
// input is a batch and puts the preprocessor callbacks in place. Those build the include graph and
// the list of members and check macros; the declaration, type and function events then turn
// locations into a Place and compare the user's with that of what it uses, with refuse as the way
// out. Order matters: a member is numbered at its include, before its lines are parsed. GCC loads
// no plugin without the symbol declared here.
int plugin_is_GPL_compatible;

namespace {

// Where a location lies: the file that holds it, and the file of the batch
// whose include read it (-1: the batch itself, the command line or a
// forced include).
struct Place
{
    // Index into filePaths and includes; -1 where the location has no file at all, as for
    // built-ins.
    int file = -1;
    // Index into memberFiles and the vectors kept in step with it, in the order in which the batch
    // first includes its files. A header carries the number of the member whose include read it.
    int member = -1;
};

struct PragmaState
{
    unsigned int packing;
    int visibility;
    tree optimization;
    tree targetOptions;

    bool operator==(const PragmaState &other) const
    {
        return packing == other.packing && visibility == other.visibility
            && optimization == other.optimization && targetOptions == other.targetOptions;
    }
};

PragmaState currentPragmaState()
{
    return {maximum_field_alignment, static_cast<int>(global_options.x_default_visibility),
            optimization_current_node, target_option_current_node};
}

// Set by onStartUnit. While false, the tree events return at once and the preprocessor keeps its
// own callbacks, so a compile that is no batch is left alone.
bool active = false;
// Real paths; a file's index here is its number everywhere else. fileByPath is the way back, and
// includes grows by one entry with each path.
std::vector<std::string> filePaths;
std::unordered_map<std::string, int> fileByPath;
// Keyed by the pointer, not by the text, to spare a realpath per lookup. The same name at another
// address takes the slow way once and gets the same number.
std::unordered_map<const char *, int> fileByName;
// For each file, those it includes directly. Includes written in the batch itself are no edges:
// they make members.
std::vector<std::vector<int>> includes;
// Counts new edges. A closure computed at an older count is computed again by includedBy.
unsigned graphVersion = 0;

// The file number of each member. memberIds, closures and closureVersions have one entry per
// member too, and onInclude must extend all four together.
std::vector<int> memberFiles;
// Each member's ZR_FILE_ID, the name of its own namespace.
std::vector<std::string> memberIds;
// The latest ZR_FILE_ID defined outside any member; the next new member takes it, so the batch has
// to define it before the include.
std::string nextId;
std::unordered_map<int, int> memberByFile;
std::unordered_map<const line_map_ordinary *, int> memberByMap;
// Per member, one flag for each file number that its includes reach. It can be shorter than
// filePaths when files were numbered after it was computed.
std::vector<std::vector<char>> closures;
std::vector<unsigned> closureVersions;

// A copy of the front end's own callbacks. Each replacement calls the one it displaced first;
// without that the front end would miss the event.
cpp_callbacks previousCallbacks;
// Where each declaration stood when an event first brought it. Entries are not overwritten, so
// they outlast a move of DECL_SOURCE_LOCATION to a later definition.
std::unordered_map<tree, location_t> firstDeclared;
// The files that declare a function or variable again: the compiler keeps
// one declaration, placed at the first or at the definition.
std::unordered_map<tree, std::vector<int>> declaringFiles;
std::unordered_set<std::string> reported;

// Must stay in ascending order, as checkPragmas searches it by bisection; tokens are appended as
// they come.
std::vector<location_t> pragmaLocations;
// The settings from the command line, the state a .cpp file has to return to.
PragmaState initialPragmas;
PragmaState lastPragmas;
location_t pragmaOwner = UNKNOWN_LOCATION;
location_t lastPoint = UNKNOWN_LOCATION;
bool pragmaReported = false;

// Numbers a file by its real path, so that two spellings or a symbolic link give one number. Where
// realpath fails, as for a name like <built-in> that is no file, the name itself is the key. A new
// number extends filePaths and includes together.
int fileIndex(const std::string &name)
{
    char *real = realpath(name.c_str(), nullptr);
    const std::string path = real ? real : name;
    free(real);
    const auto found = fileByPath.find(path);
    if (found != fileByPath.end())
        return found->second;
    filePaths.push_back(path);
    includes.emplace_back();
    fileByPath.emplace(path, filePaths.size() - 1);
    return filePaths.size() - 1;
}

int fileOfMap(const line_map_ordinary *map)
{
    const char *name = ORDINARY_MAP_FILE_NAME(map);
    const auto found = fileByName.find(name);
    if (found != fileByName.end())
        return found->second;
    const int file = fileIndex(name);
    fileByName.emplace(name, file);
    return file;
}

// MAIN_FILE_P says only that nothing included the map, which holds for the built-in and
// command-line maps too; the name tells the batch from those.
bool isMainFile(const line_map_ordinary *map)
{
    return MAIN_FILE_P(map) && strcmp(ORDINARY_MAP_FILE_NAME(map), main_input_filename) == 0;
}

// Climbs the includes to the map the batch itself included and hands that member's number down. If
// the batch includes a.cpp as member 0 and that reads h.h, the map of h.h asks its parent a.cpp,
// whose parent is the batch: both get 0. A forced include climbs to the command line instead and
// stays at -1.
int memberOfMap(const line_map_ordinary *map)
{
    const auto found = memberByMap.find(map);
    if (found != memberByMap.end())
        return found->second;
    int member = -1;
    if (!MAIN_FILE_P(map)) {
        const line_map_ordinary *parent = linemap_included_from_linemap(line_table, map);
        if (isMainFile(parent)) {
            const auto own = memberByFile.find(fileOfMap(map));
            member = own == memberByFile.end() ? -1 : own->second;
        } else {
            member = memberOfMap(parent);
        }
    }
    memberByMap.emplace(map, member);
    return member;
}

// Code that a macro produces counts for the line that uses the macro, not for the one that defines
// it. The result is also an ordinary location, which the map lookups below need.
location_t expansionPoint(location_t location)
{
    return linemap_resolve_location(line_table, location, LRK_MACRO_EXPANSION_POINT, nullptr);
}

Place placeOf(location_t location)
{
    // The reserved locations up to BUILTINS_LOCATION belong to no map. Resolving a macro location
    // can end in one of them as well, hence the second test.
    if (location <= BUILTINS_LOCATION)
        return {};
    location = expansionPoint(location);
    if (location <= BUILTINS_LOCATION)
        return {};
    const line_map_ordinary *map = linemap_check_ordinary(linemap_lookup(line_table, location));
    if (!map)
        return {};
    return {fileOfMap(map), memberOfMap(map)};
}

// True for the text of a .cpp file itself, false for a header it reads: with member 0 being file
// 5, {5, 0} is own and {6, 0} is not.
bool isOwnFile(const Place &place)
{
    return place.member >= 0 && memberFiles[place.member] == place.file;
}

// Whether a file is the member's own or one its includes reach, read or
// skipped by an include guard.
bool includedBy(int member, int file)
{
    // A file number past the end was given out after the closure was computed. As no edge has come
    // since, nothing reaches that file, and false is right.
    if (closureVersions[member] == graphVersion)
        return file < int(closures[member].size()) && closures[member][file];
    std::vector<char> &reached = closures[member];
    // Walks the graph with a stack. A file is marked before it is pushed, so it is pushed once at
    // most and includes that form a circle still come to an end.
    reached.assign(filePaths.size(), 0);
    std::vector<int> pending{memberFiles[member]};
    reached[memberFiles[member]] = 1;
    while (!pending.empty()) {
        const int next = pending.back();
        pending.pop_back();
        for (const int included : includes[next]) {
            if (!reached[included]) {
                reached[included] = 1;
                pending.push_back(included);
            }
        }
    }
    closureVersions[member] = graphVersion;
    return file < int(reached.size()) && reached[file];
}

std::string fileAndLine(location_t location)
{
    const expanded_location place = expand_location(expansionPoint(location));
    return std::string(place.file ? place.file : "?") + ":" + std::to_string(place.line);
}

void refuse(location_t at, const std::string &message)
{
    // The key holds file, line and text but no column: a name used twice on one line gives one
    // error.
    const std::string key = fileAndLine(at) + message;
    // The message goes through "%s" because it contains names and paths, in which a percent sign
    // would otherwise be read as a format.
    if (reported.insert(key).second)
        error_at(at, "%s", message.c_str());
}

// The preprocessor.

bool isRegularFile(const std::string &path)
{
    struct stat status;
    // Whatever exists and is no directory will do, so a directory that has the name of a header
    // does not end the search.
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

void addInclude(int from, int to)
{
    std::vector<int> &edges = includes[from];
    // An include repeated in the same file adds nothing and leaves graphVersion alone, which keeps
    // the computed closures valid.
    if (std::find(edges.begin(), edges.end(), to) == edges.end()) {
        edges.push_back(to);
        ++graphVersion;
    }
}

// Records which file an include names, whether it reads it or an include
// guard skips it: the search the preprocessor made the first time.
void onInclude(cpp_reader *reader, location_t location, const unsigned char *directive,
               const char *name, int angled, const cpp_token **comments)
{
    if (previousCallbacks.include)
        previousCallbacks.include(reader, location, directive, name, angled, comments);
    const Place from = placeOf(location);
    const location_t point = expansionPoint(location);
    const line_map_ordinary *map = linemap_check_ordinary(linemap_lookup(line_table, point));
    const bool next = strcmp(reinterpret_cast<const char *>(directive), "include_next") == 0;
    std::vector<std::string> candidates;
    if (name[0] == '/') {
        candidates.push_back(name);
    } else {
        // A quoted name is first looked for beside the file that includes it: "z.h" in src/a.cpp
        // gives src/z.h. An includer without a slash in its name leaves the name as it is,
        // relative to the working directory.
        if (!angled && map) {
            const std::string includer = ORDINARY_MAP_FILE_NAME(map);
            const size_t slash = includer.rfind('/');
            candidates.push_back(slash == std::string::npos
                                     ? std::string(name)
                                     : includer.substr(0, slash + 1) + name);
        }
        // The quote chain runs on into the bracket chain, so starting at its head covers both for
        // a quoted name.
        for (cpp_dir *dir = get_added_cpp_dirs(angled ? INC_BRACKET : INC_QUOTE); dir;
             dir = dir->next)
            candidates.push_back(std::string(dir->name, dir->len) + "/" + name);
    }
    for (const std::string &candidate : candidates) {
        if (!isRegularFile(candidate))
            continue;
        const int file = fileIndex(candidate);
        // An include in the batch itself makes a member, the first time it names the file; one
        // anywhere else becomes an edge of the graph. The member's number is the size of
        // memberFiles before it grows, so the map entry has to come first.
        if (map && isMainFile(map)) {
            if (!memberByFile.count(file)) {
                memberByFile.emplace(file, memberFiles.size());
                memberFiles.push_back(file);
                memberIds.push_back(nextId);
                closures.emplace_back();
                // No version the graph has, so the first question about this member computes its
                // closure.
                closureVersions.push_back(UINT_MAX);
            }
        } else if (from.file >= 0) {
            addInclude(from.file, file);
        }
        // include_next takes one of the later ones: all of them count.
        if (!next)
            break;
    }
}

// #line would let the rest of a file claim to be another.
void onFileChange(cpp_reader *reader, const line_map_ordinary *map)
{
    if (previousCallbacks.file_change)
        previousCallbacks.file_change(reader, map);
    if (!map || map->reason != LC_RENAME_VERBATIM || map->start_location <= BUILTINS_LOCATION)
        return;
    // The directive is on the line before the last one the file had read.
    const line_map_ordinary *before
        = linemap_check_ordinary(linemap_lookup(line_table, map->start_location - 1));
    const linenum_type line = SOURCE_LINE(before, map->start_location - 1);
    const location_t directive
        = linemap_position_for_line_and_column(line_table, before, line > 1 ? line - 1 : line, 1);
    const Place place = placeOf(directive);
    if (place.member >= 0)
        refuse(directive, "#line in a file of a batch: the lines after it would pass for "
                          "another file's");
}

// Whether a macro defined (or undefined) at DEFINITION may be used at USE.
void checkMacroUse(cpp_hashnode *node, location_t definition, location_t use)
{
    const Place defined = placeOf(definition);
    // Macros of the compiler, the command line, the batch or a forced include belong to no member
    // and are free for all.
    if (defined.member < 0)
        return;
    const Place used = placeOf(use);
    const std::string name = reinterpret_cast<const char *>(NODE_NAME(node));
    // A macro of a .cpp file is fine within that file. Used in another .cpp file, the error stands
    // at the use; used in a header, it stands at the definition, since the header's text is common
    // to its includers and the .cpp file is the one at odds.
    if (isOwnFile(defined)) {
        if (used.file == defined.file)
            return;
        if (isOwnFile(used)) {
            refuse(use, "'" + name + "' is a macro of " + fileAndLine(definition)
                            + ", another file of the batch");
        } else {
            refuse(definition, "'" + name + "' is used by " + fileAndLine(use)
                                   + ": a macro of a .cpp file must not configure a header, "
                                     "which other files of the batch share");
        }
        return;
    }
    // Asks for reach, not for who read the header: if member 0 read h.h first and a guard skips it
    // in member 1, the macro's place names member 0, yet member 1 passes through its own edge.
    // Uses inside headers are not checked against other headers.
    if (isOwnFile(used) && !includedBy(used.member, defined.file))
        refuse(use, "'" + name + "' is a macro of " + fileAndLine(definition)
                        + ", a header this file does not include");
}

// Names that a .cpp file undefined without having defined them itself, with the place of the
// #undef. Defining the name again, or an #undef that does no such harm, removes the entry.
std::unordered_map<cpp_hashnode *, location_t> undefinedAt;

void onDefine(cpp_reader *reader, location_t location, cpp_hashnode *node)
{
    if (previousCallbacks.define)
        previousCallbacks.define(reader, location, node);
    undefinedAt.erase(node);
    if (strcmp(reinterpret_cast<const char *>(NODE_NAME(node)), "ZR_FILE_ID") == 0
        && placeOf(location).member < 0) {
        const std::string definition
            = reinterpret_cast<const char *>(cpp_macro_definition(reader, node));
        // The definition reads as the name, a space and the value: "ZR_FILE_ID abc" gives "abc".
        // Without a space, npos + 1 wraps to 0 and the whole text is taken.
        nextId = definition.substr(definition.find(' ') + 1);
    }
}

void onUndef(cpp_reader *reader, location_t location, cpp_hashnode *node)
{
    if (previousCallbacks.undef)
        previousCallbacks.undef(reader, location, node);
    // Undefining a macro of the file's own leaves what the next files see as
    // it was.
    const Place place = placeOf(location);
    // The macro still has its definition while this callback runs, so its place can be read here.
    // The type test comes first because a name that is no user macro has no such definition to
    // look into.
    const bool own = node->type == NT_USER_MACRO && placeOf(node->value.macro->line).file == place.file;
    if (isOwnFile(place) && !own)
        undefinedAt[node] = location;
    else
        undefinedAt.erase(node);
}

void onUsedDefine(cpp_reader *reader, location_t location, cpp_hashnode *node)
{
    if (previousCallbacks.used_define)
        previousCallbacks.used_define(reader, location, node);
    // Every use, not only the first.
    node->flags &= ~NODE_USED;
    if (node->type == NT_USER_MACRO)
        checkMacroUse(node, node->value.macro->line, location);
}

void onUsedUndef(cpp_reader *reader, location_t location, cpp_hashnode *node)
{
    if (previousCallbacks.used_undef)
        previousCallbacks.used_undef(reader, location, node);
    node->flags &= ~NODE_USED;
    // Called when a name is used while undefined, as in an #ifdef. A name without an entry was not
    // taken away by a .cpp file, so its absence is the same for every member.
    const auto found = undefinedAt.find(node);
    if (found != undefinedAt.end())
        checkMacroUse(node, found->second, location);
}

// Deferred pragmas come to the parser as tokens: where each one is.
void onLineChange(cpp_reader *reader, const cpp_token *token, int parsingArguments)
{
    if (previousCallbacks.line_change)
        previousCallbacks.line_change(reader, token, parsingArguments);
    if (token->type == CPP_PRAGMA)
        pragmaLocations.push_back(token->src_loc);
}

// The parser.

location_t declaredAt(tree decl)
{
    const auto found = firstDeclared.find(decl);
    return found != firstDeclared.end() ? found->second : DECL_SOURCE_LOCATION(decl);
}

std::string nameOf(tree decl)
{
    return decl_as_string(decl, TFF_PLAIN_IDENTIFIER);
}

// Has to test the same flag that clearUsed resets: the read flag for variables, the general one
// for enumerators and the rest.
bool used(tree decl)
{
    return VAR_P(decl) ? DECL_READ_P(decl) : TREE_USED(decl);
}

void clearUsed(tree decl)
{
    if (VAR_P(decl))
        DECL_READ_P(decl) = 0;
    else
        TREE_USED(decl) = 0;
}

// Declared ahead because types and declarations check each other: a local variable leads to its
// type, and a type to the declaration that names it.
void checkType(tree type, location_t at, const Place &user, int depth = 0);

// Decides whether USER may refer to DECL: first come the kinds that need no check, then the place,
// then the other declarations that may serve instead, and last the refusal. USER must lie in a
// member, since its number indexes the closures; the callers make sure with isOwnFile.
void checkDecl(tree decl, location_t at, const Place &user)
{
    // A constructor or destructor is compiled as clones; the function they were cloned from is the
    // one to look up.
    if (TREE_CODE(decl) == FUNCTION_DECL && DECL_CLONED_FUNCTION_P(decl))
        decl = DECL_CLONED_FUNCTION(decl);
    // What the compiler declares itself (guard variables, __dso_handle,
    // virtual tables, implicit members of a class that is checked itself,
    // the run-time type information's classes).
    if ((TREE_CODE(decl) == FUNCTION_DECL || VAR_P(decl)) && DECL_ARTIFICIAL(decl))
        return;
    if (DECL_P(decl) && DECL_CONTEXT(decl) && decl_namespace_context(decl) == abi_node)
        return;
    if (!DECL_P(decl) || TREE_CODE(decl) == PARM_DECL || TREE_CODE(decl) == RESULT_DECL
        || TREE_CODE(decl) == LABEL_DECL || TREE_CODE(decl) == FIELD_DECL
        || TREE_CODE(decl) == NAMESPACE_DECL)
        return;
    // A local variable lives in the function that uses it, so nothing but its type can come from
    // elsewhere.
    if (VAR_P(decl) && DECL_FUNCTION_SCOPE_P(decl)) {
        checkType(TREE_TYPE(decl), at, user);
        return;
    }
    const location_t declared = declaredAt(decl);
    const Place place = placeOf(declared);
    if (place.member < 0 || place.file == user.file)
        return;
    // A template declared ahead of its definition: either will do.
    if (TREE_CODE(decl) == TEMPLATE_DECL && DECL_TEMPLATE_RESULT(decl)
        && DECL_TEMPLATE_RESULT(decl) != decl) {
        // The result of a template is placed at its definition while the first declaration may be
        // in another header. A definition in a header the user includes is enough; one in another
        // .cpp file is not.
        const Place defined = placeOf(DECL_SOURCE_LOCATION(DECL_TEMPLATE_RESULT(decl)));
        if (defined.member < 0 || defined.file == user.file
            || (!isOwnFile(defined) && includedBy(user.member, defined.file)))
            return;
    }
    const auto again = declaringFiles.find(decl);
    if (again != declaringFiles.end()) {
        // A declaration repeated in the user's own file or in a header it includes makes the use
        // valid, wherever the first one stood. One repeated in another .cpp file does not help.
        for (const int file : again->second) {
            const auto member = memberByFile.find(file);
            if (file == user.file
                || (member == memberByFile.end() && includedBy(user.member, file)))
                return;
        }
    }
    if (isOwnFile(place)) {
        // The use is reported here, so its flag is reset: checkWatched would otherwise report it a
        // second time at another line.
        if (VAR_P(decl) || TREE_CODE(decl) == CONST_DECL)
            clearUsed(decl);
        refuse(at, "'" + nameOf(decl) + "' is declared in " + fileAndLine(declared)
                       + ", another file of the batch");
    } else if (!includedBy(user.member, place.file)) {
        refuse(at, "'" + nameOf(decl) + "' is declared in " + fileAndLine(declared)
                       + ", a header this file does not include");
    }
}

void checkTemplateArguments(tree arguments, location_t at, const Place &user, int depth)
{
    if (!arguments)
        return;
    // Arguments of a member template inside a class template come in several levels, and
    // TMPL_ARGS_LEVEL counts them from 1. Arguments that are not types are passed over.
    for (int level = 0; level < TMPL_ARGS_DEPTH(arguments); ++level) {
        const tree inner = TMPL_ARGS_LEVEL(arguments, level + 1);
        for (int i = 0; i < TREE_VEC_LENGTH(inner); ++i) {
            const tree argument = TREE_VEC_ELT(inner, i);
            if (argument && TYPE_P(argument))
                checkType(argument, at, user, depth + 1);
        }
    }
}

// Peels off pointers, references and arrays, checking the aliases passed on the way, then looks at
// what is left: a function type through its result and parameters, a class or enumeration through
// its name, its template and its arguments. DEPTH counts nested arguments and parameters, not
// pointers; what lies eight levels down is not looked at, which bounds the recursion.
void checkType(tree type, location_t at, const Place &user, int depth)
{
    // A class through a pointer or reference needs a declaration only, and
    // the compiler keeps the place of the definition alone: a file's own
    // forward declaration would not show.
    bool declarationOnly = false;
    while (type && depth < 8) {
        if (TREE_CODE(type) == POINTER_TYPE || TREE_CODE(type) == REFERENCE_TYPE
            || TREE_CODE(type) == ARRAY_TYPE || TREE_CODE(type) == OFFSET_TYPE) {
            if (TYPE_NAME(type) && typedef_variant_p(type))
                checkDecl(TYPE_NAME(type), at, user);
            // An array needs its element type complete, so it does not count here: Foo * ends at
            // the test for declarationOnly below, while Foo[4] goes on to check where Foo is
            // declared.
            declarationOnly = declarationOnly || TREE_CODE(type) != ARRAY_TYPE;
            type = TREE_TYPE(type);
            continue;
        }
        break;
    }
    if (!type || depth >= 8 || type == error_mark_node)
        return;
    // The alias is checked on its own before the next step drops it: the main variant has neither
    // the alias nor const.
    if (TYPE_NAME(type) && TREE_CODE(TYPE_NAME(type)) == TYPE_DECL && typedef_variant_p(type))
        checkDecl(TYPE_NAME(type), at, user);
    type = TYPE_MAIN_VARIANT(type);
    if (declarationOnly && RECORD_OR_UNION_TYPE_P(type))
        return;
    if (TREE_CODE(type) == FUNCTION_TYPE || TREE_CODE(type) == METHOD_TYPE) {
        checkType(TREE_TYPE(type), at, user, depth + 1);
        for (tree argument = TYPE_ARG_TYPES(type); argument; argument = TREE_CHAIN(argument))
            checkType(TREE_VALUE(argument), at, user, depth + 1);
        return;
    }
    if (!RECORD_OR_UNION_TYPE_P(type) && TREE_CODE(type) != ENUMERAL_TYPE)
        return;
    // No file declares an implicit instance as such; its template and its arguments are what the
    // user depends on, and those are checked below.
    const bool instance = CLASS_TYPE_P(type) && CLASSTYPE_TEMPLATE_INFO(type)
        && CLASSTYPE_IMPLICIT_INSTANTIATION(type);
    if (!instance && TYPE_NAME(type) && TREE_CODE(TYPE_NAME(type)) == TYPE_DECL)
        checkDecl(TYPE_NAME(type), at, user);
    if (CLASS_TYPE_P(type) && CLASSTYPE_TEMPLATE_INFO(type)) {
        const tree primary = most_general_template(CLASSTYPE_TI_TEMPLATE(type));
        if (primary)
            checkDecl(primary, at, user);
        checkTemplateArguments(CLASSTYPE_TI_ARGS(type), at, user, depth);
        // A complete instance may have been made from a partial specialisation, on which the user
        // then depends as well. An incomplete one has not needed that choice yet; tf_none keeps
        // the lookup from giving errors of its own.
        if (CLASSTYPE_IMPLICIT_INSTANTIATION(type) && COMPLETE_TYPE_P(type)) {
            const tree partial = most_specialized_partial_spec(type, tf_none);
            if (partial && partial != error_mark_node && TREE_VALUE(partial))
                checkDecl(TREE_VALUE(partial), at, user);
        }
    }
}

// What a walk carries along: the file that uses, and the latest expression with a location, which
// stands in for the nodes that have none.
struct Walk
{
    Place user;
    location_t at;
};

// Called by walk_tree on each node. Returning NULL_TREE keeps the walk going, as anything else
// would end it at the first hit.
tree walkUse(tree *node, int *walkSubtrees, void *data)
{
    Walk &walk = *static_cast<Walk *>(data);
    const tree t = *node;
    if (EXPR_P(t) && EXPR_HAS_LOCATION(t))
        walk.at = EXPR_LOCATION(t);
    if (TYPE_P(t)) {
        // checkType goes through the type by itself, so the walk need not enter it.
        checkType(t, walk.at, walk.user);
        *walkSubtrees = 0;
        return NULL_TREE;
    }
    if (DECL_P(t)) {
        checkDecl(t, walk.at, walk.user);
        // The initialiser hangs on the declaration, so it is walked from here, with the same Walk
        // so that its expressions move the location on.
        if (VAR_P(t) && DECL_FUNCTION_SCOPE_P(t) && DECL_INITIAL(t))
            walk_tree_without_duplicates(&DECL_INITIAL(t), walkUse, data);
        return NULL_TREE;
    }
    // A value can have a type that no declaration in the expression names, such as the class a
    // call returns.
    if (TREE_TYPE(t) && (EXPR_P(t) || TREE_CODE(t) == CONSTRUCTOR))
        checkType(TREE_TYPE(t), walk.at, walk.user);
    return NULL_TREE;
}

void walkUses(tree *root, location_t at, const Place &user)
{
    if (!*root || *root == error_mark_node)
        return;
    Walk walk{user, at};
    walk_tree_without_duplicates(root, walkUse, &walk);
}

// Whether TYPE is declared in FILE or has such a type among its template arguments, at any level
// down to the depth limit. For Own in this file, std::vector<Own *> is true: the argument Own *
// loses its pointer and is found by name. A template's own parameter does not count, though the
// file declares it.
bool isTypeOf(tree type, int file, int depth = 0)
{
    while (type && (TREE_CODE(type) == POINTER_TYPE || TREE_CODE(type) == REFERENCE_TYPE
                    || TREE_CODE(type) == ARRAY_TYPE))
        type = TREE_TYPE(type);
    if (!type || !TYPE_P(type) || depth > 8 || TREE_CODE(type) == TEMPLATE_TYPE_PARM)
        return false;
    type = TYPE_MAIN_VARIANT(type);
    if (TYPE_NAME(type) && TREE_CODE(TYPE_NAME(type)) == TYPE_DECL
        && placeOf(declaredAt(TYPE_NAME(type))).file == file)
        return true;
    if (CLASS_TYPE_P(type) && CLASSTYPE_TEMPLATE_INFO(type)) {
        const tree arguments = CLASSTYPE_TI_ARGS(type);
        for (int level = 0; level < TMPL_ARGS_DEPTH(arguments); ++level) {
            const tree inner = TMPL_ARGS_LEVEL(arguments, level + 1);
            for (int i = 0; i < TREE_VEC_LENGTH(inner); ++i)
                if (TYPE_P(TREE_VEC_ELT(inner, i)) && isTypeOf(TREE_VEC_ELT(inner, i), file, depth + 1))
                    return true;
        }
    }
    return false;
}

bool argumentsOf(tree arguments, int file)
{
    if (!arguments || TREE_CODE(arguments) != TREE_VEC)
        return false;
    for (int level = 0; level < TMPL_ARGS_DEPTH(arguments); ++level) {
        const tree inner = TMPL_ARGS_LEVEL(arguments, level + 1);
        for (int i = 0; i < TREE_VEC_LENGTH(inner); ++i)
            if (TYPE_P(TREE_VEC_ELT(inner, i)) && isTypeOf(TREE_VEC_ELT(inner, i), file))
                return true;
    }
    return false;
}

// A specialisation of another file's template changes what every file
// after it gets, unless it is for a type of the file's own.
void checkSpecialisation(tree primary, tree arguments, location_t at, const Place &place,
                         const char *what)
{
    if (!primary || !isOwnFile(place))
        return;
    const Place templatePlace = placeOf(declaredAt(primary));
    // The file's own template may be specialised freely, and so may another's for a type of this
    // file: a specialisation of std::hash for a class declared here passes, one for int is
    // refused.
    if (templatePlace.file == place.file || argumentsOf(arguments, place.file))
        return;
    refuse(at, std::string(what) + " of '" + nameOf(primary) + "' (" + fileAndLine(declaredAt(primary))
                   + ") for no type of this file's own: the files after it in a batch would get it");
}

// Constants and enumerators fold to their values: who used one shows in a
// flag, cleared after each function and checked at the next declaration or
// function. A constant's DECL_READ_P and an enumerator's TREE_USED change
// nothing in what the compiler emits.

struct Watched
{
    // A constant or enumerator of a .cpp file, with the member that declares it. Entries stay to
    // the end, as every later member could use them.
    tree decl;
    int member;
};
std::vector<Watched> watched;
// The highest member that any check has seen so far, taken as the one now being parsed.
int parseFrontier = -1;

void checkWatched(const Place &place, location_t at)
{
    // A flag tells that a constant was read since the last check, not by whom, so the blame goes
    // to a .cpp file that parsing has just reached. With the frontier at 2, a function placed in
    // member 1, such as one completed late, resets the flags and reports nothing.
    parseFrontier = std::max(parseFrontier, place.member);
    const bool frontier = place.member == parseFrontier && isOwnFile(place);
    for (const Watched &entry : watched) {
        if (!used(entry.decl))
            continue;
        clearUsed(entry.decl);
        if (frontier && entry.member != place.member)
            refuse(at, "'" + nameOf(entry.decl) + "' is declared in "
                           + fileAndLine(declaredAt(entry.decl)) + ", another file of the batch");
    }
}

void watch(tree decl, const Place &place)
{
    if (DECL_ARTIFICIAL(decl))
        return;
    clearUsed(decl);
    watched.push_back({decl, place.member});
}

void onFinishParseFunction(void *, void *)
{
    // Keeps reads inside this function from being charged to the next declaration. It needs no
    // test of active: outside a batch nothing is watched and the loop is empty.
    for (const Watched &entry : watched)
        clearUsed(entry.decl);
}

// A pragma in a .cpp file that is still in effect outside it.
void checkPragmas(location_t at)
{
    const PragmaState state = currentPragmaState();
    const location_t point = expansionPoint(at);
    if (!(state == lastPragmas)) {
        // One of the pragmas since the last declaration changed it: a .cpp
        // file's, if there is one among them.
        lastPragmas = state;
        const auto after = std::lower_bound(pragmaLocations.begin(), pragmaLocations.end(), point);
        pragmaOwner = after == pragmaLocations.begin() ? UNKNOWN_LOCATION : *(after - 1);
        for (auto pragma = after; pragma != pragmaLocations.begin() && *(pragma - 1) > lastPoint;
             --pragma) {
            if (isOwnFile(placeOf(*(pragma - 1)))) {
                pragmaOwner = *(pragma - 1);
                break;
            }
        }
        pragmaReported = false;
    }
    // Moved on before the early return, so that the next change is searched for from here even if
    // nothing is in effect now.
    lastPoint = point;
    if (state == initialPragmas || pragmaOwner == UNKNOWN_LOCATION)
        return;
    const Place owner = placeOf(pragmaOwner);
    if (!pragmaReported && isOwnFile(owner) && placeOf(point).file != owner.file) {
        pragmaReported = true;
        refuse(pragmaOwner, "this pragma is still in effect at " + fileAndLine(point)
                                + ": a .cpp file must restore what it changes");
    }
}

// A using-directive or a namespace alias at namespace scope holds for every
// later file of the batch that opens the namespace. The compiler keeps no
// place for a directive, only each namespace's list: a list that grew since
// the last declaration got a directive between the two, found on its line
// in the files of the batch. An alias is a declaration with a place.

struct SeenNamespace
{
    // How many directives and which head of the list of names the last visit saw. New names go in
    // at the front, so walking from the new head to the old one meets just what was added.
    unsigned directives = 0;
    tree names = NULL_TREE;
};
std::unordered_map<tree, SeenNamespace> seenNamespaces;
// The namespaces to visit, as a vector because the visit itself appends to it.
std::vector<tree> namespaceOrder;
location_t lastUsingPoint = UNKNOWN_LOCATION;
std::unordered_map<int, std::vector<std::string>> fileLines;

// Reads a source file once and keeps its lines. A file that cannot be opened gives none, so no
// directive is found in it. The reference stays valid while other files are added, since an
// unordered_map does not move its elements.
const std::vector<std::string> &linesOf(int file)
{
    const auto found = fileLines.find(file);
    if (found != fileLines.end())
        return found->second;
    std::vector<std::string> &lines = fileLines[file];
    std::ifstream stream(filePaths[file]);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

bool isWordAt(const std::string &text, size_t at, const std::string &word)
{
    const auto isName = [](char c) { return ISALNUM(c) || c == '_'; };
    return text.compare(at, word.size(), word) == 0 && (at == 0 || !isName(text[at - 1]))
        && (at + word.size() >= text.size() || !isName(text[at + word.size()]));
}

// The column of "using namespace ... NAME" on a line, 0 if it has none.
int directiveColumn(const std::string &line, const std::string &name)
{
    // Cut at "//", so a comment on the line gives no match. Columns count from 1, which leaves 0
    // for none: four spaces and "using namespace a::b;" with the name b give 5.
    const std::string text = line.substr(0, line.find("//"));
    const size_t directive = text.find("using");
    if (directive == std::string::npos || !isWordAt(text, directive, "using"))
        return 0;
    const size_t keyword = text.find("namespace", directive);
    if (keyword == std::string::npos)
        return 0;
    for (size_t at = text.find(name, keyword); at != std::string::npos; at = text.find(name, at + 1))
        if (isWordAt(text, at, name))
            return directive + 1;
    return 0;
}

location_t locationOfLine(int file, int line, int column)
{
    const line_map_ordinary *best = nullptr;
    for (unsigned i = 0; i < LINEMAPS_ORDINARY_USED(line_table); ++i) {
        const line_map_ordinary *map = LINEMAPS_ORDINARY_MAP_AT(line_table, i);
        if (fileOfMap(map) == file && ORDINARY_MAP_STARTING_LINE_NUMBER(map) <= linenum_type(line)
            && (!best || ORDINARY_MAP_STARTING_LINE_NUMBER(map) >= ORDINARY_MAP_STARTING_LINE_NUMBER(best)))
            best = map;
    }
    return best ? linemap_position_for_line_and_column(line_table, best, line, column)
                : UNKNOWN_LOCATION;
}

// A namespace of the member's alone: its ZR_FILE_ID or one inside it.
bool isOwnNamespace(tree space, int member)
{
    for (; space && space != global_namespace; space = CP_DECL_CONTEXT(space))
        if (DECL_NAME(space) && memberIds[member] == IDENTIFIER_POINTER(DECL_NAME(space)))
            return true;
    return false;
}

void findDirective(tree space, tree target, location_t from, location_t to)
{
    const Place first = placeOf(from);
    const Place last = placeOf(to);
    const int lastMember = last.member < 0 ? int(memberFiles.size()) - 1 : last.member;
    const std::string name = IDENTIFIER_POINTER(DECL_NAME(target));
    // Only its member writes in a file's own namespace, whichever files
    // the points between lie in.
    for (int member = 0; member < int(memberFiles.size()); ++member)
        if (isOwnNamespace(space, member))
            return;
    for (int member = std::max(first.member, 0); member <= lastMember; ++member) {
        const int file = memberFiles[member];
        const std::vector<std::string> &lines = linesOf(file);
        const int begin = first.file == file ? LOCATION_LINE(expansionPoint(from)) : 1;
        const int end = last.file == file ? LOCATION_LINE(expansionPoint(to)) : int(lines.size());
        for (int line = std::max(begin, 1); line <= std::min(end, int(lines.size())); ++line) {
            const int column = directiveColumn(lines[line - 1], name);
            if (column)
                refuse(locationOfLine(file, line, column),
                       "this using-directive holds for the later files of the batch too: put it "
                       "in the file's namespace ZR_FILE_ID or in a function");
        }
    }
}

void seeNamespace(tree space)
{
    // The map decides whether a namespace is new, so each one is queued once.
    if (seenNamespaces.emplace(space, SeenNamespace()).second)
        namespaceOrder.push_back(space);
}

void checkUsingDirectives(tree decl, location_t at)
{
    const location_t point = expansionPoint(at);
    seeNamespace(global_namespace);
    if (decl && DECL_P(decl))
        for (tree space = CP_DECL_CONTEXT(decl); space && space != global_namespace
             && TREE_CODE(space) == NAMESPACE_DECL; space = CP_DECL_CONTEXT(space))
            seeNamespace(space);
    // The namespaces opened since are seen in this pass too.
    for (size_t i = 0; i < namespaceOrder.size(); ++i) {
        // Copied and reached by index, because seeNamespace can append to namespaceOrder and move
        // its elements. The reference to the map entry may be kept: an unordered_map keeps its
        // elements in place when it grows.
        const tree space = namespaceOrder[i];
        SeenNamespace &seen = seenNamespaces[space];
        const tree names = NAMESPACE_LEVEL(space)->names;
        for (tree name = names; name && name != seen.names; name = TREE_CHAIN(name)) {
            if (TREE_CODE(name) != NAMESPACE_DECL)
                continue;
            // A nested namespace is queued for this same pass; what remains are aliases.
            if (!DECL_NAMESPACE_ALIAS(name)) {
                seeNamespace(name);
                continue;
            }
            const Place place = placeOf(DECL_SOURCE_LOCATION(name));
            if (isOwnFile(place) && !isOwnNamespace(space, place.member))
                refuse(DECL_SOURCE_LOCATION(name),
                       "this namespace alias holds for the later files of the batch too: put it "
                       "in the file's namespace ZR_FILE_ID or in a function");
        }
        seen.names = names;
        vec<tree, va_gc> *directives = NAMESPACE_LEVEL(space)->using_directives;
        const unsigned now = vec_safe_length(directives);
        // Directives are added at the end of the list: with two seen and three now, only index 2
        // is new.
        for (unsigned j = seen.directives; j < now; ++j) {
            const tree target = (*directives)[j];
            // An unnamed namespace uses itself in the one around it.
            if (!DECL_NAME(target) || IDENTIFIER_ANON_P(DECL_NAME(target)))
                seeNamespace(target);
            else
                findDirective(space, target, lastUsingPoint, point);
        }
        seen.directives = now;
    }
    // Moved on whether or not something was found, so that the next search begins here.
    lastUsingPoint = point;
}

void recordFirst(tree decl)
{
    if (decl && DECL_P(decl))
        firstDeclared.emplace(decl, DECL_SOURCE_LOCATION(decl));
}

void onFinishDecl(void *gccData, void *)
{
    if (!active)
        return;
    const tree decl = static_cast<tree>(gccData);
    if (!decl || decl == error_mark_node || !DECL_P(decl))
        return;
    // Comes before the checks, which ask declaredAt for this very place.
    recordFirst(decl);
    const location_t at = DECL_SOURCE_LOCATION(decl);
    const Place place = placeOf(at);
    if (TREE_CODE(decl) == FUNCTION_DECL || VAR_P(decl)) {
        // The parser's position tells which file holds the declaration just read; the merged
        // declaration has a single place, perhaps in another file. A difference between the two is
        // what declaringFiles records.
        const Place here = placeOf(input_location);
        if (here.file >= 0 && here.file != placeOf(declaredAt(decl)).file) {
            std::vector<int> &files = declaringFiles[decl];
            if (std::find(files.begin(), files.end(), here.file) == files.end())
                files.push_back(here.file);
        }
    }
    // Run for headers too, ahead of the test for an own file: they measure what changed since the
    // last declaration, and skipping one would widen that span.
    checkPragmas(at);
    checkUsingDirectives(decl, at);
    checkWatched(place, at);
    if (!isOwnFile(place))
        return;
    if (VAR_P(decl) && !DECL_FUNCTION_SCOPE_P(decl) && TREE_READONLY(decl))
        watch(decl, place);
    // What is local to a function is checked when its whole body is walked in onPreGenericize.
    if (DECL_FUNCTION_SCOPE_P(decl))
        return;
    checkType(TREE_TYPE(decl), at, place);
    if (VAR_P(decl) && DECL_INITIAL(decl))
        walkUses(&DECL_INITIAL(decl), at, place);
    if (TREE_CODE(decl) == FUNCTION_DECL && deduction_guide_p(decl)) {
        // The type of a guide is a function type whose result is the class it deduces. The guide
        // passes if that class or one of the parameters involves a type of this file.
        const tree result = TREE_TYPE(TREE_TYPE(decl));
        if (CLASS_TYPE_P(result) && CLASSTYPE_TEMPLATE_INFO(result)
            && !argumentsOf(CLASSTYPE_TI_ARGS(result), place.file)) {
            bool own = false;
            for (tree argument = TYPE_ARG_TYPES(TREE_TYPE(decl)); argument; argument = TREE_CHAIN(argument))
                own = own || isTypeOf(TREE_VALUE(argument), place.file);
            // The arguments have been looked at already, so none are passed on: what is left to
            // decide is whether the template is the file's own.
            if (!own)
                checkSpecialisation(most_general_template(CLASSTYPE_TI_TEMPLATE(result)), NULL_TREE,
                                    at, place, "a deduction guide");
        }
    }
    // DECL_LANG_SPECIFIC must be tested first, since the template information is read through it
    // and not every declaration has one.
    if ((TREE_CODE(decl) == FUNCTION_DECL || VAR_P(decl)) && DECL_LANG_SPECIFIC(decl)
        && DECL_TEMPLATE_INFO(decl) && DECL_TEMPLATE_SPECIALIZATION(decl))
        checkSpecialisation(most_general_template(DECL_TI_TEMPLATE(decl)), DECL_TI_ARGS(decl), at,
                            place, "a specialisation");
}

void onFinishType(void *gccData, void *)
{
    if (!active)
        return;
    const tree type = static_cast<tree>(gccData);
    if (!type || type == error_mark_node || !TYPE_P(type) || !TYPE_NAME(type)
        || TREE_CODE(TYPE_NAME(type)) != TYPE_DECL)
        return;
    recordFirst(TYPE_NAME(type));
    const location_t at = DECL_SOURCE_LOCATION(TYPE_NAME(type));
    const Place place = placeOf(at);
    checkPragmas(at);
    checkUsingDirectives(TYPE_NAME(type), at);
    checkWatched(place, at);
    if (!isOwnFile(place))
        return;
    // Enumerators are watched one by one because their uses leave the number alone, without a
    // reference to the enumeration.
    if (TREE_CODE(type) == ENUMERAL_TYPE) {
        for (tree value = TYPE_VALUES(type); value; value = TREE_CHAIN(value))
            if (TREE_CODE(TREE_VALUE(value)) == CONST_DECL)
                watch(TREE_VALUE(value), place);
        return;
    }
    if (!CLASS_TYPE_P(type))
        return;
    if (TYPE_BINFO(type))
        for (unsigned i = 0; i < BINFO_N_BASE_BINFOS(TYPE_BINFO(type)); ++i)
            checkType(BINFO_TYPE(BINFO_BASE_BINFO(TYPE_BINFO(type), i)), at, place);
    // A data member is checked through its type at its own line; a constant static member can fold
    // away like a constant at namespace scope and is watched instead.
    for (tree field = TYPE_FIELDS(type); field; field = DECL_CHAIN(field)) {
        if (TREE_CODE(field) == FIELD_DECL && !DECL_ARTIFICIAL(field))
            checkType(TREE_TYPE(field), DECL_SOURCE_LOCATION(field), place);
        else if (VAR_P(field) && TREE_READONLY(field))
            watch(field, place);
    }
    // Arguments that still depend on template parameters mark a partial specialisation, which is a
    // matter of wording alone: both pass the same check.
    if (CLASSTYPE_TEMPLATE_INFO(type) && CLASSTYPE_TEMPLATE_SPECIALIZATION(type))
        checkSpecialisation(most_general_template(CLASSTYPE_TI_TEMPLATE(type)),
                            CLASSTYPE_TI_ARGS(type), at, place,
                            uses_template_parms(CLASSTYPE_TI_ARGS(type)) ? "a partial specialisation"
                                                                     : "a specialisation");
}

void onPreGenericize(void *gccData, void *)
{
    if (!active)
        return;
    const tree function = static_cast<tree>(gccData);
    // Static initialisation: the compiler's own function at the batch's end.
    if (!function || TREE_CODE(function) != FUNCTION_DECL || DECL_ARTIFICIAL(function))
        return;
    recordFirst(function);
    const location_t at = DECL_SOURCE_LOCATION(function);
    const Place place = placeOf(at);
    checkPragmas(at);
    checkUsingDirectives(function, at);
    // A header's function is not walked, but the flags it set still have to be reset, or the next
    // declaration of a .cpp file would answer for them.
    if (!isOwnFile(place)) {
        checkWatched(place, at);
        return;
    }
    checkType(TREE_TYPE(function), at, place);
    walkUses(&DECL_SAVED_TREE(function), at, place);
    // After the walk, not before: checkDecl resets the flags of what it refuses, so what is still
    // set are uses that folded away and left no trace in the body.
    checkWatched(place, at);
}

// The directives after the batch's last declaration.
void onFinishUnit(void *, void *)
{
    // With no declaration and no place, the search runs from the last point to the end of the last
    // member.
    if (active)
        checkUsingDirectives(NULL_TREE, UNKNOWN_LOCATION);
}

// Takes the last part of the path, so build/unity_0_cxx.cxx is a batch and main.cpp is not. The
// test of the length keeps the pointer to the last eight characters inside the name.
bool isBatch(const char *name)
{
    const char *base = strrchr(name, '/');
    base = base ? base + 1 : name;
    const size_t length = strlen(base);
    return strncmp(base, "unity_", 6) == 0 && length > 8 && strcmp(base + length - 8, "_cxx.cxx") == 0;
}

// The front end has set its own preprocessor callbacks by now: ours call
// them first.
void onStartUnit(void *, void *)
{
    active = main_input_filename && isBatch(main_input_filename) && parse_in;
    if (!active)
        return;
    initialPragmas = currentPragmaState();
    lastPragmas = initialPragmas;
    cpp_callbacks *callbacks = cpp_get_callbacks(parse_in);
    // Copied before the pointers below are replaced; copied later, the callbacks would forward to
    // themselves. Those not replaced stay the front end's.
    previousCallbacks = *callbacks;
    callbacks->include = onInclude;
    callbacks->file_change = onFileChange;
    callbacks->define = onDefine;
    callbacks->undef = onUndef;
    callbacks->used_define = onUsedDefine;
    callbacks->used_undef = onUsedUndef;
    callbacks->line_change = onLineChange;
}


} // namespace

int plugin_init(plugin_name_args *info, plugin_gcc_version *version)
{
    // The code reads the compiler's internal structures, whose layout is that of the GCC it was
    // built for, so any other is turned away; a result other than 0 reports the failure to GCC.
    if (!plugin_default_version_check(version, &gcc_version)) {
        error("%s: built for another GCC", info->base_name);
        return 1;
    }
    // Registered for every compile: whether the input is a batch is known only when the unit
    // starts.
    register_callback(info->base_name, PLUGIN_START_UNIT, onStartUnit, nullptr);
    register_callback(info->base_name, PLUGIN_FINISH_DECL, onFinishDecl, nullptr);
    register_callback(info->base_name, PLUGIN_FINISH_TYPE, onFinishType, nullptr);
    register_callback(info->base_name, PLUGIN_PRE_GENERICIZE, onPreGenericize, nullptr);
    register_callback(info->base_name, PLUGIN_FINISH_PARSE_FUNCTION, onFinishParseFunction, nullptr);
    register_callback(info->base_name, PLUGIN_FINISH_UNIT, onFinishUnit, nullptr);
    return 0;
}
