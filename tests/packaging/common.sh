# What the packaging tests share (sourced): the consumer project, its two builds, the
# smoke test of an installed command and Python module, and the hiding of this tree.

# A separate project using the installed library: quillon.hpp, a call, a database made
# from the installed data files and read back.
write_consumer() {
  local dir=$1
  mkdir -p "$dir"
  cat > "$dir/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(consumer LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(quillon 1.0 CONFIG REQUIRED)
add_executable(consumer main.cpp)
target_link_libraries(consumer PRIVATE quillon::quillon)
CMAKE
  cat > "$dir/main.cpp" <<'CPP'
#include <quillon/quillon.hpp>
#include <iostream>
int main(int argc, char** argv) {
  using namespace quillon::api;
  Object helper = Object::Create("quillon.Helper");
  std::cout << Version() << " " << helper.Call("returnSQLFriendlyString", "O'Brien").Text() << "\n";
  CreateDatabase(argv[1], QUILLON_DATABASE_SAMPLE);
  Rows rows = Query(std::string("Provider=SQLite;Data Source=") + argv[1], "SELECT COUNT(*) FROM individual");
  if (rows.Next()) std::cout << "individuals " << rows[0].Long() << "\n";
}
CPP
}

# Checks the consumer's output: the version, the call's result, rows of the demo data.
check_consumer_output() {
  local output=$1
  echo "$output"
  grep -qx "1.0.0 O''Brien" <<< "$output" || { echo "FAIL: the consumer's call"; return 1; }
  grep -qE '^individuals [1-9][0-9]*$' <<< "$output" || { echo "FAIL: the consumer's database"; return 1; }
}

# The consumer built with find_package (CMAKE_PREFIX_PATH=$1) and run; $2 is a work folder.
build_with_find_package() {
  local prefix=$1 work=$2
  write_consumer "$work/consumer"
  cmake -S "$work/consumer" -B "$work/consumer-cmake" -DCMAKE_PREFIX_PATH="$prefix" > "$work/consumer-cmake.log" ||
    { cat "$work/consumer-cmake.log"; return 1; }
  cmake --build "$work/consumer-cmake" > "$work/consumer-cmake-build.log" ||
    { cat "$work/consumer-cmake-build.log"; return 1; }
  rm -f "$work/find_package.db"
  check_consumer_output "$("$work/consumer-cmake/consumer" "$work/find_package.db")"
}

# The consumer built with pkg-config alone (the environment says where quillon.pc is,
# and PKG_CONFIG_SYSROOT_DIR the root it was unpacked in, which pkgconf puts before
# every path it prints) and run.
build_with_pkg_config() {
  local work=$1
  write_consumer "$work/consumer"
  local flags libdir
  flags=$(pkg-config --cflags --libs quillon)
  libdir=$(pkg-config --variable=libdir quillon)
  echo "pkg-config: $flags"
  c++ -std=c++17 -o "$work/consumer-pkg-config" "$work/consumer/main.cpp" $flags || return 1
  rm -f "$work/pkg_config.db"
  check_consumer_output "$(LD_LIBRARY_PATH=$libdir "$work/consumer-pkg-config" "$work/pkg_config.db")"
}

# The installed command and Python module: init-db, a call, quillon serve's pages and
# static files, and the module's import with a call through it. $1 the command, $2 the
# dist-packages folder, $3 a work folder, $4 the folder the module must load the library from.
smoke_test() {
  local command=$1 packages=$2 work=$3 libdir=$4
  rm -f "$work/members.db"
  "$command" init-db "$work/members.db" || { echo "FAIL: init-db"; return 1; }
  "$command" call quillon.Helper returnSQLFriendlyString "O'Brien" | grep -q "\"result\": \"O''Brien\"" ||
    { echo "FAIL: call"; return 1; }
  "$command" call --connection "Provider=SQLite;Data Source=$work/members.db" quillon.Codes GetCodes > /dev/null ||
    { echo "FAIL: call on the new database"; return 1; }
  /usr/bin/python3 - "$command" "$work/members.db" <<'PY' || { echo "FAIL: serve"; return 1; }
import socket, subprocess, sys, time, urllib.request
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
server = subprocess.Popen([sys.argv[1], "serve", "--port", str(port), "--database", sys.argv[2]],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
try:
    for path in ("/", "/static/site.css", "/person/4/address"):
        for _ in range(100):
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=10) as answer:
                    assert answer.status == 200, (path, answer.status)
                    break
            except (ConnectionError, urllib.error.URLError) as e:
                if isinstance(e, urllib.error.HTTPError):
                    raise
                time.sleep(0.05)
        else:
            raise SystemExit("serve did not answer " + path)
    print("serve: /, /static/site.css and /person/4/address answered 200")
finally:
    server.terminate()
    print(server.communicate(timeout=10)[0], end="")
PY
  PYTHONPATH=$packages PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$packages" "$libdir" <<'PY' ||
import os, sys
import quillon
here = os.path.realpath(sys.argv[1])
assert os.path.dirname(os.path.realpath(quillon.__file__)) == here, quillon.__file__
assert os.path.dirname(os.path.realpath(quillon._quillon.__file__)) == here, quillon._quillon.__file__
library = os.path.realpath(quillon._quillon.library())
assert os.path.dirname(library) == os.path.realpath(sys.argv[2]), library
helper = quillon.create("quillon.Helper")
assert helper.returnSQLFriendlyString("O'Brien") == "O''Brien"
print("python3: quillon", quillon.version(), "from", quillon.__file__, "on", library)
PY
  { echo "FAIL: the Python module"; return 1; }
}

# Runs "$@" with this source tree and build tree out of reach: a mount namespace of its
# own with an empty folder over each (unshare; as root, or as a user mapped to root).
# Prints why and runs it as it is when the system allows no namespace.
without_tree() {
  local hide=("$SOURCE_DIR")
  case "$BUILD_DIR/" in "$SOURCE_DIR"/*) ;; *) hide+=("$BUILD_DIR") ;; esac
  local share=(unshare -m --propagation private)
  [ "$(id -u)" -eq 0 ] || share=(unshare -rm --propagation private)
  export -f $(declare -F | awk '{print $3}')
  if "${share[@]}" true 2> /dev/null; then
    echo "hiding ${hide[*]} (a mount namespace with an empty folder over each)"
    "${share[@]}" bash -c 'for d in "${@:2:$1}"; do mount -t tmpfs none "$d" || exit 1; done; shift $(($1 + 1)); "$@"' \
      hide "${#hide[@]}" "${hide[@]}" "$@"
  else
    echo "note: no mount namespace here (unshare refused), so ${hide[*]} stay reachable; run as they are"
    "$@"
  fi
}
