#!/bin/sh
# package_test.sh CPACK BUILD DRIVER TEMPLATE DOCDIR VERSION DOCS TOOLS...:
# builds the Debian package of the build folder BUILD with cpack and checks
# it as dpkg would see it: the files at their places (the driver at DRIVER,
# the odbcinst template at TEMPLATE, the README, the builder's schema
# documentation and the demo schema in DOCDIR, the SQLAlchemy dialect's
# files DOCS, one argument of paths separated by spaces, the tools in
# /usr/bin) and nothing else, the SQLAlchemy dialect loading from there, the
# control
# fields, the template's section, and the maintainer scripts run from the
# extracted package against a private odbcinst.ini (ODBCSYSINI): postinst
# registers the driver once, an upgrade keeps the count and the switches
# added by hand, prerm on removal takes the entry out and leaves a section
# made by hand alone. The extracted driver then connects through isql to a
# database written by the extracted builder. /etc is never written: the test
# fails if /etc/odbcinst.ini changes.
set -u
cpack=$1
build=$2
driver=$3
template=$4
docdir=$5
version=$6
docs=$7
shift 7
tools="$*"
name="Varnholt ODBC Driver for DataEase"
failures=0

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
etc_before=$(md5sum </etc/odbcinst.ini 2>/dev/null)

# check DESCRIPTION COMMAND...: COMMAND succeeds.
check() {
  description=$1
  shift
  if "$@"; then
    echo "ok: $description"
  else
    echo "FAILED: $description"
    failures=$((failures + 1))
  fi
}

# same DESCRIPTION EXPECTED ACTUAL: the two texts are equal.
same() {
  if [ "$2" = "$3" ]; then
    echo "ok: $1"
  else
    echo "FAILED: $1"
    printf '%s\n' "$2" >"$tmp/expected"
    printf '%s\n' "$3" | diff -u "$tmp/expected" - | sed 's/^/  /'
    failures=$((failures + 1))
  fi
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAILED: cpack"
  exit 1
fi
deb="$tmp/out/odbc-varnholt_${version}_$(dpkg --print-architecture).deb"
check "the package is named by its name, version and architecture" test -f "$deb"

# The package's regular files, sorted, against the ones it is meant to hold.
expected_files=$( (
  echo ".$driver"
  echo ".$template"
  for doc in README.md builder-schema.md demo.json; do echo ".$docdir/$doc"; done
  for doc in $docs; do echo ".$doc"; done
  for tool in $tools; do echo "./usr/bin/$tool"; done
) | sort)
actual_files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ {print $6}' | sort)
same "the package holds the driver, the template, the documentation and the tools, nothing else" \
  "$expected_files" "$actual_files"
same "the driver is a root-owned, non-executable shared library" "-rw-r--r-- root/root" \
  "$(dpkg-deb -c "$deb" | awk -v f=".$driver" '$6 == f {print $1, $2}')"

same "package name" "odbc-varnholt" "$(dpkg-deb -f "$deb" Package)"
same "package version" "$version" "$(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in odbcinst "libc6 (>=" libodbcinst libnettle libstdc++; do
  check "depends on $dependency ($depends)" sh -c 'case ", $1" in *", $2"*) exit 0 ;; *) exit 1 ;; esac' - \
    "$depends" "$dependency"
done

root="$tmp/root"
control="$tmp/control"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$control"
same "the template's section" "[$name]
Description = $name
Driver = $driver
Setup = $driver" "$(cat "$root$template")"
check "the driver is stripped" sh -c '! readelf -S "$1" | grep -q "\.debug_info"' - "$root$driver"
check "the README names the schema documentation" grep -q "builder-schema.md" "$root$docdir/README.md"
check "the schema documentation has its complete example" grep -q '^```json$' "$root$docdir/builder-schema.md"
same "the documentation is readable by all" "-rw-r--r-- root/root" \
  "$(dpkg-deb -c "$deb" | awk -v f=".$docdir/demo.json" '$6 == f {print $1, $2}')"

# The dialect's source as shipped: SQLAlchemy finds it from that folder.
python_docs=$root$docdir/python
if /usr/bin/python3 -c "import sqlalchemy, pyodbc" 2>/dev/null; then
  check "the shipped SQLAlchemy dialect loads" env PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$python_docs" /usr/bin/python3 \
    -c "import sqlalchemy, varnholt_sqlalchemy; assert sqlalchemy.create_engine('varnholt+pyodbc://A:B@X').dialect.name == 'varnholt'"
fi

# The maintainer scripts as dpkg runs them, outside a chroot into $root.
ini="$tmp/ini"
mkdir "$ini"
unset ODBCINSTINI
export ODBCSYSINI="$ini" ODBCINI="$ini/odbc.ini"
postinst() { DPKG_ROOT="$root" sh "$control/postinst" "$@" >/dev/null; }
prerm() { DPKG_ROOT="$root" sh "$control/prerm" "$@" >/dev/null; }
entry() { odbcinst -q -d -n "$name" 2>/dev/null; }

check "postinst configure (first install) succeeds" postinst configure
check "odbcinst -q -d lists the driver" sh -c 'odbcinst -q -d | grep -qxF "[$1]"' - "$name"
same "the registered section" "[$name]
Description=$name
Driver=$driver
Setup=$driver
UsageCount=1" "$(entry)"

# A switch added by hand, then an upgrade: prerm upgrade, postinst configure
# with the version before.
printf 'Lock Timeout=5\n' >>"$ini/odbcinst.ini"
check "prerm upgrade succeeds" prerm upgrade "$version"
check "postinst configure (upgrade) succeeds" postinst configure 2.50.57
same "an upgrade keeps the usage count and the switch" "[$name]
Description=$name
Driver=$driver
Setup=$driver
UsageCount=1
Lock Timeout=5" "$(entry)"

# The extracted driver, loaded through the Driver Manager, on a database the
# extracted builder writes.
case " $tools " in
  *" varnholt-build-db "*)
    cat >"$tmp/schema.json" <<'JSON'
{
  "database": { "name": "PARTS" },
  "users": [ { "name": "ANN", "password": "SECRET", "level": 1 } ],
  "forms": [ {
    "name": "Parts",
    "fields": [
      { "name": "No", "type": "number", "length": 4, "attributes": ["indexed", "unique"] },
      { "name": "Name", "type": "text", "length": 20 }
    ],
    "records": [ { "No": 1, "Name": "Washer" }, { "No": 2, "Name": "Bolt" } ]
  } ]
}
JSON
    check "the extracted builder writes a database" "$root/usr/bin/varnholt-build-db" "$tmp/schema.json" "$tmp/db" \
      "$tmp/de"
    check "the extracted builder writes the packaged demo schema" "$root/usr/bin/varnholt-build-db" \
      "$root$docdir/demo.json" "$tmp/demo-db"
    cat >"$ini/odbc.ini" <<INI
[Parts]
Driver = $root$driver
Database Directory = $tmp/db
Database = PARTS
DataEase Directory = $tmp/de
INI
    same "isql through the extracted driver" "Bolt|2" \
      "$(echo "SELECT Name, No FROM Parts WHERE No > 1" | isql -b -d'|' Parts ANN SECRET 2>&1)"
    ;;
esac

check "prerm remove succeeds" prerm remove
check "prerm remove takes the entry out" sh -c '! odbcinst -q -d -n "$1" >/dev/null 2>&1' - "$name"
check "odbcinst -q -d no longer lists the driver" sh -c '! odbcinst -q -d | grep -qxF "[$1]"' - "$name"
postinst configure "$version"
check "postinst after a removal registers again" sh -c 'odbcinst -q -d -n "$1" >/dev/null 2>&1' - "$name"
prerm remove

# A section made by hand (a build of one's own) is neither replaced by the
# package's postinst nor removed by its prerm.
own="/home/ann/varnholt/build/libVarnholt.so"
printf '[%s]\nDriver=%s\nSetup=%s\n' "$name" "$own" "$own" >"$ini/odbcinst.ini"
postinst configure
prerm remove
same "a section made by hand stays" "[$name]
Driver=$own
Setup=$own" "$(entry)"

same "/etc/odbcinst.ini is untouched" "$etc_before" "$(md5sum </etc/odbcinst.ini 2>/dev/null)"
echo "$failures failed"
[ "$failures" -eq 0 ]
