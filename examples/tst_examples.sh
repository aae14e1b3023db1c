#!/bin/sh
# tst_examples.sh <build folder> <generator> <C++ compiler> [<compile and link flags>]
# Installs the build into a temporary prefix, builds the examples against it
# as a project of someone else's, warnings as errors, and runs each in an
# empty folder of its own, checking what it printed against what standard
# tools made or read: zip, md5sum, midicsv, ffmpeg. The textures example
# needs an OpenGL context, which the X display gives (scripts/testenv.sh).
# The flags are the build's sanitizer options, which a program linking its
# libraries needs too.
set -e
build=$1
generator=$2
compiler=$3
flags=$4
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'status=$?; rm -rf "$work"; exit "$status"' EXIT
prefix=$work/prefix
bin=$work/build

# quiet <log> <command>...: runs the command, its output shown only when it fails.
quiet() {
    log=$1
    shift
    "$@" >"$log" 2>&1 || {
        cat "$log"
        exit 1
    }
}

quiet "$work/install.log" cmake --install "$build" --prefix "$prefix"
quiet "$work/configure.log" cmake -S "$here" -B "$bin" -G "$generator" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra $flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
quiet "$work/build.log" cmake --build "$bin" --parallel 2

# in_folder <name>: a fresh empty folder for one example, made current.
in_folder() {
    mkdir "$work/$1"
    cd "$work/$1"
}

# expect <name> <pattern> <expected>: the lines of <name>.out that match the
# extended pattern are the expected lines. The libraries' log lines go to
# standard output too.
expect() {
    grep -E "$2" "$1.out" >"$1.lines" || true
    if [ -n "$3" ]; then
        printf '%s\n' "$3" >"$1.expected"
    else
        : >"$1.expected"
    fi
    if ! cmp -s "$1.expected" "$1.lines"; then
        echo "$1: the output differs (< expected, > printed):"
        diff "$1.expected" "$1.lines" | grep '^[<>]'
        echo "Whole output:"
        cat "$1.out"
        exit 1
    fi
}

# run <name> <command>...: runs an example, its output in <name>.out.
run() {
    name=$1
    shift
    "$@" >"$name.out" 2>&1 || {
        echo "$name: '$*' ended with status $?:"
        cat "$name.out"
        exit 1
    }
}

# The queue across three runs: oldest first, whichever run added them.
in_folder queue
run add1 "$bin/queue" add "first job" "second job"
run add2 "$bin/queue" add "third job"
run take "$bin/queue" take
cat add1.out add2.out >add.out
expect add '^queued: ' "queued: first job
queued: second job
queued: third job"
expect take '^took: ' "took: first job
took: second job
took: third job"
run again "$bin/queue" take
expect again '^took: ' ""

# A zip store: entries as zip stored them, under keys of the current folder.
in_folder zipstore
mkdir -p source/images
printf 'Hello from the archive.\n' >source/hello.txt
head -c 70000 /dev/urandom >source/images/noise.bin
(cd source && zip -q -r ../assets.zip hello.txt images)
run zipstore "$bin/zipstore" assets.zip hello.txt images/noise.bin missing.txt
expect zipstore '^/' "$PWD/assets/hello.txt: 24 bytes, MD5 $(md5sum <source/hello.txt | cut -d' ' -f1)
$PWD/assets/images/noise.bin: 70000 bytes, MD5 $(md5sum <source/images/noise.bin | cut -d' ' -f1)"
grep -q "^assets/missing.txt: nothing read\. .*'assets/missing.txt'! No such file or directory$" zipstore.out || {
    echo "zipstore: the missing entry was not reported:"
    cat zipstore.out
    exit 1
}

# ZX7 packs and unpacks back to the same bytes.
in_folder zx7
seq 1 2000 >numbers.txt
run pack "$bin/zx7" pack numbers.txt numbers.zx7
run unpack "$bin/zx7" unpack numbers.zx7 back.txt
cmp numbers.txt back.txt
packed=$(wc -c <numbers.zx7)
expect pack '^packed ' "packed 8893 bytes into $packed"
[ "$packed" -lt 8893 ] || {
    echo "zx7: 8893 bytes of numbers packed into $packed"
    exit 1
}

# The MIDI file as midicsv reads it: a tempo of 500000 microseconds a beat
# (120 beats a minute), three notes of 480 ticks a beat.
in_folder midi
run midi "$bin/midi" song.mid
expect midi '^note ' "note 60 at tick 0, 0 s
note 64 at tick 480, 0.5 s
note 67 at tick 960, 1 s"
midicsv song.mid >midicsv.out
expect midicsv ', (Header|Tempo|Note_on_c|Note_off_c),' "0, 0, Header, 1, 1, 480
1, 0, Tempo, 500000
1, 0, Note_on_c, 0, 60, 100
1, 480, Note_off_c, 0, 60, 0
1, 480, Note_on_c, 0, 64, 100
1, 960, Note_off_c, 0, 64, 0
1, 960, Note_on_c, 0, 67, 100
1, 1920, Note_off_c, 0, 67, 0"

# The 6510, worked out by hand: $50 + $50 overflows into the sign (N V),
# $A0 + $60 carries out to zero (Z C), then $00 + $01 at $0082 + the carry.
in_folder machine
run machine "$bin/machine" "$here/machine/machine.ini"
expect machine '^(Example|ADC)' "Example machine
ADC #\$50  A=\$50 P=\$20
ADC \$10  A=\$A0 P=\$E0
ADC #\$60  A=\$00 P=\$23
ADC \$0080,X  A=\$02 P=\$20"

# An image and a video made by ffmpeg, as textures on the X display. Mesa's
# driver leaks, and is unloaded before the leak check could name it; its
# threads hand off through its own futexes, which ThreadSanitizer cannot see
# (scripts/tsan.sh leaves the OpenGL tests out for that).
case "$flags" in
*-fsanitize=thread*)
    echo "Every example but the textures built and did its work."
    exit 0
    ;;
esac
in_folder textures
ffmpeg -v error -f lavfi -i color=c=red:s=8x4 -frames:v 1 wall.png
ffmpeg -v error -f lavfi -i testsrc=size=32x16:rate=10 -frames:v 5 -c:v mjpeg intro.avi
run textures env QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$bin/textures" wall.png intro.avi
expect textures '^(wall|intro)' "wall.png: 8x4, frames: 1
intro.avi: 32x16, frames: 5"
echo "Every example built and did its work."
