# Sourced by the shell test scripts: counted checks and their closing line,
# and the tools and files a script needs before it starts.
passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok   $1"; }
bad() { failed=$((failed + 1)); echo "FAIL $1${2:+: $2}"; }

# require NAME...: each a command on PATH, or a file when it holds a slash.
# Any missing one fails the run at once.
require() {
    local missing="" name
    for name in "$@"; do
        case $name in
        */*) [ -f "$name" ] || missing+=" $name" ;;
        *) command -v "$name" >/dev/null || missing+=" $name" ;;
        esac
    done
    if [ -n "$missing" ]; then
        bad "tools and files present" "missing:$missing"
        echo "$passed passed, $failed failed"
        exit 1
    fi
}

# install_into CMAKE BUILD_DIR PREFIX: `cmake --install` of the build into a
# scratch prefix, a counted check; the run stops when it fails.
install_into() {
    local out
    if out=$("$1" --install "$2" --prefix "$3" 2>&1); then
        ok "cmake --install into a scratch prefix"
    else
        bad "cmake --install into a scratch prefix" "$out"
        exit 1
    fi
}
