#!/bin/sh
# definitions.sh BUILD_FOLDER COMPILER ARGUMENT...
#
# The compiler launcher of the project's targets of batches: it compiles
# (the plugin checking the batch), and then refuses two .cpp files that
# define one name the linker merges without a word, keeping one of the two
# definitions whichever file it came from, in one batch or in two, or
# compiled one by one. Such a name has external linkage and is defined in a
# .cpp file itself: an inline function, a member of a class that the file
# defines (even one a header declares), an instance of the file's own
# template. The compiler's debug information places each: the functions of
# external linkage that a .cpp declares (its line table names the file) and
# that are weak symbols, declared inline or template instances, whether or
# not the compiler inlined them. A definition in full debug information
# refers to its declaration. A build without debug information is not
# checked here.
#
# Each is registered under its name for the whole build, with its file and
# line; the object's list of them says what it holds now. A second file
# that defines one of them is refused, with the first, whichever the build
# compiles first; a file that no longer defines a name leaves it to the next.
# Prints "file:line: error: ..." for both.
set -u
build_dir=$1
shift

object=""
compiles=""
previous=""
for argument in "$@"; do
    case $previous in -o) object=$argument ;; esac
    case $argument in -c) compiles=1 ;; -E) compiles="" ; break ;; esac
    previous=$argument
done
if [ -z "$compiles" ] || [ -z "$object" ]; then
    exec "$@"
fi
"$@" || exit

# The .cpp files of the line table, by number, but generated ones (moc's).
own_files=$(readelf -W --debug-dump=rawline "$object" 2>/dev/null | awk '
    /The Directory Table/ { folders = 1; next }
    folders && /^  [0-9]/ {
        folder = $0
        sub(/.*: /, "", folder)
        folder_of[$1] = folder
        next
    }
    /The File Name Table/ { folders = 0; files = 1; next }
    files && /^  [0-9]/ {
        name = $0
        sub(/.*: /, "", name)
        if (name ~ /\.cpp$/ && name !~ /(^|\/)(moc|qrc)_[^\/]*$/) {
            if (name !~ /^\//) name = folder_of[$3] "/" name
            printf "%s\t%s\n", $1, name
        }
        next
    }
    files && /^$/ { exit }
')
[ -n "$own_files" ] || exit 0

tab='	'
shared=$(readelf -W --syms --debug-dump=info "$object" 2>/dev/null | awk -F '\n' -v own_files="$own_files" '
    BEGIN {
        count = split(own_files, list, "\n")
        for (i = 1; i <= count; i++) {
            split(list[i], parts, "\t")
            own[parts[1]] = parts[2]
        }
    }
    function value(text) {
        text = $0
        sub(/.*: /, "", text)
        return text
    }
    /^Contents of the .debug_info section/ { dwarf = 1 }
    !dwarf {
        split($0, fields, " ")
        if (fields[5] == "WEAK") weak[fields[8]] = 1
        next
    }
    /\(DW_TAG_/ {
        die = $0
        sub(/^ *<[0-9]+></, "", die)
        sub(/>:.*/, "", die)
        tag[die] = $0 ~ /\(DW_TAG_subprogram\)/
        next
    }
    / DW_AT_external / { external[die] = 1 }
    / DW_AT_decl_file / { split($0, fields, " "); file[die] = fields[length(fields)] }
    / DW_AT_decl_line / { split($0, fields, " "); line[die] = fields[length(fields)] }
    / DW_AT_low_pc / { code[die] = 1 }
    / DW_AT_linkage_name/ { linkage[die] = value() }
    / DW_AT_name / { name[die] = value() }
    / DW_AT_inline / {
        text = $0
        sub(/.*DW_AT_inline *: *(\([a-z0-9_]+\) *)?/, "", text)
        inlined[die] = text + 0
    }
    / DW_AT_(specification|abstract_origin)/ {
        target = value()
        sub(/.*<0x/, "", target)
        sub(/>.*/, "", target)
        declaration[die] = target
    }
    END {
        for (die in tag) {
            if (!tag[die]) continue
            origin = die
            while (origin in declaration) origin = declaration[origin]
            symbol = origin in linkage ? linkage[origin] : name[origin]
            template = name[origin] ~ /</ && name[origin] !~ /^operator/
            if (!(inlined[die] == 2 || inlined[die] == 3 || (inlined[die] == 1 && template) ||
                  (code[die] && symbol in weak)))
                continue
            if (!external[origin] || !(file[origin] in own)) continue
            key = symbol "\t" own[file[origin]]
            if (key in shown) continue
            shown[key] = 1
            print symbol "\t" own[file[origin]] "\t" line[origin]
        }
    }')

registry=$build_dir/zr_definitions
definitions=$object.definitions
mkdir -p "$registry"
: >"$definitions"
[ -n "$shared" ] || exit 0
echo "$shared" | while IFS=$tab read -r symbol source line; do
    echo "$symbol" >>"$definitions"
    entry=$registry/$(printf '%s' "$symbol" | cksum | tr ' ' -)
    record="$symbol$tab$source$tab$line$tab$definitions"
    if (set -C && echo "$record" >"$entry") 2>/dev/null; then
        continue
    fi
    IFS=$tab read -r other_symbol other_source other_line other_definitions <"$entry"
    [ "$other_symbol" = "$symbol" ] || continue
    if [ "$other_source" != "$source" ] && grep -q -x -F "$symbol" "$other_definitions" 2>/dev/null; then
        name=$(echo "$symbol" | c++filt)
        echo "$source:$line: error: '$name' has external linkage, and $other_source:$other_line defines it too: the linker keeps one of the two without a word; put each file's own in its namespace (ZR_FILE_ID)" >&2
        echo "$other_source:$other_line: error: '$name' defined again at $source:$line" >&2
        echo refused >"$object.refused"
    else
        echo "$record" >"$entry"
    fi
done
if [ -e "$object.refused" ]; then
    rm -f "$object" "$object.refused" "$definitions"
    exit 1
fi
