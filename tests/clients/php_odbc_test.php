<?php
// php_odbc_test.php ROOT: the PHP command line with Debian's ODBC extension
// on the clients' fixture in ROOT (clients-fixture): odbc_connect,
// odbc_tables, odbc_columns, a prepared query with a parameter read with
// odbc_fetch_array, three results open at once (PHP keeps each until it is
// freed) read in turn and by row number, and the calls this driver declines, which get the
// documented ODBC answer and leave the connection usable. PHP opens an
// ODBC 2 environment: the SQLSTATEs are the driver's own (S1C00), and
// DATA_TYPE is SQL_DATE 9 and SQL_TIME 10.
$root = $argv[1];
putenv("ODBCSYSINI=$root");
putenv("ODBCINI=$root/odbc.ini");

const MANAGER = '[unixODBC][Driver Manager]';
$failures = 0;

// PHP's warnings, kept until take_warnings() looks at them. For every
// character column PHP asks SQLColAttribute for the ODBC 3
// SQL_DESC_OCTET_LENGTH to size its buffer; the driver answers it, so a
// query draws no warning.
$warnings = [];
set_error_handler(function (int $level, string $message) {
    global $warnings;
    $warnings[] = $message;
    return true;
});
function take_warnings(): array {
    global $warnings;
    $taken = $warnings;
    $warnings = [];
    return $taken;
}

function check(string $name, bool $ok, $detail = ''): void {
    global $failures;
    echo ($ok ? 'ok: ' : 'FAILED: ') . $name . ($ok ? '' : ' ' . var_export($detail, true)) . "\n";
    if (!$ok) $failures++;
}

// Every row of a result as "a:b:..." of the named columns.
function rows($result, array $names): array {
    if ($result === false) return ['error: ' . odbc_errormsg()];
    $rows = [];
    while (($row = odbc_fetch_array($result)) !== false) {
        $rows[] = implode(':', array_map(fn($n) => $row[$n] ?? 'NULL', $names));
    }
    odbc_free_result($result);
    return $rows;
}

$c = odbc_connect('Api', 'ALICE', 'WONDER');
if ($c === false) {
    echo 'FAILED: odbc_connect: ' . odbc_errormsg() . "\n";
    exit(1);
}

$names = ['TABLE_NAME', 'TABLE_TYPE'];
$every = rows(odbc_tables($c), $names);
check('odbc_tables: every form', $every === ['Users:SYSTEM TABLE', 'Configuration:SYSTEM TABLE', 'kinds:TABLE',
                                             'Order,Lines:TABLE'], $every);
$user = rows(odbc_tables($c, null, null, '%', 'TABLE'), $names);
check('odbc_tables TABLE: the user forms', $user === ['kinds:TABLE', 'Order,Lines:TABLE'], $user);
$found = rows(odbc_tables($c, null, null, 'Order,Lines'), $names);
check('odbc_tables Order,Lines', $found === ['Order,Lines:TABLE'], $found);

$columns = rows(odbc_columns($c, null, null, 'kinds'), ['COLUMN_NAME', 'DATA_TYPE', 'TYPE_NAME', 'PRECISION']);
check('odbc_columns kinds', $columns === ['id:5:Integer:6', 'name:1:Char:30', 'code:1:Char:6', 'big:4:Long:11',
                                          'ratio:8:Double:10', 'small:7:Float:9', 'day:9:Date:8', 'at:10:Time:8',
                                          'colour:1:Choice:5', 'memo:-1:Memo:40'], $columns);
$one = rows(odbc_columns($c, null, null, 'kinds', 'na%'), ['COLUMN_NAME', 'TYPE_NAME']);
check('odbc_columns kinds na%', $one === ['name:Char'], $one);

$other = take_warnings();
check('the catalog calls drew no other warning', $other === [], $other);

// ratio shows as DataEase displays it: 10 places with 7 significant
// digits leave two decimals.
$s = odbc_prepare($c, 'SELECT id, name, day, ratio FROM kinds WHERE id = ?');
check('odbc_prepare', $s !== false, odbc_errormsg($c));
foreach ([[2, ['id' => '2', 'name' => 'Åsa Öberg', 'day' => '2001-12-31', 'ratio' => '-0.12']],
          [3, ['id' => '3', 'name' => 'Banana', 'day' => null, 'ratio' => null]],
          [4, false]] as [$id, $expected]) {
    $ran = $s !== false && odbc_execute($s, [$id]);
    check("odbc_execute with $id", $ran, odbc_errormsg($c));
    $row = $ran ? odbc_fetch_array($s) : 'not run';
    check("odbc_fetch_array for $id", $row === $expected, $row);
    check("one row for $id", !$ran || $expected === false || odbc_fetch_array($s) === false);
}
$s = odbc_prepare($c, 'SELECT id FROM kinds WHERE name = ?');
$ran = $s !== false && odbc_execute($s, ['Åsa Öberg']);
check('a text parameter', $ran && odbc_fetch_array($s) === ['id' => '2'], odbc_errormsg($c));
// A set function with a parameter: its row is computed by the first fetch,
// from the value odbc_execute gave.
$s = odbc_prepare($c, 'SELECT COUNT(*), MIN(name) FROM kinds WHERE id > ?');
foreach ([[1, ['2', 'Banana']], [0, ['3', 'Banana']], [3, ['0', null]]] as [$id, $expected]) {
    $ran = $s !== false && odbc_execute($s, [$id]);
    $row = $ran && odbc_fetch_row($s) ? [odbc_result($s, 1), odbc_result($s, 2)] : odbc_errormsg($c);
    check("a set function with the parameter $id", $row === $expected, $row);
}
$other = take_warnings();
check('the queries drew no other warning', $other === [], $other);

// Three results open at once, each read where it was left. PHP asks every
// statement for a static cursor and reads a row by its number with
// SQLExtendedFetch.
$open = [];
foreach (['SELECT id FROM kinds', 'SELECT name FROM kinds WHERE id > 1', 'SELECT id FROM kinds ORDER BY name']
         as $query) {
    $r = odbc_exec($c, $query);
    check("odbc_exec with results open: $query", $r !== false, odbc_errormsg($c));
    $open[] = $r;
}
$firsts = array_map(fn($r) => $r !== false && odbc_fetch_row($r) ? odbc_result($r, 1) : 'none', $open);
check('the first row of each open result', $firsts === ['1', 'Åsa Öberg', '3'], $firsts);
$seconds = array_map(fn($r) => $r !== false && odbc_fetch_row($r) ? odbc_result($r, 1) : 'none', $open);
check('the second row of each open result', $seconds === ['2', 'Banana', '2'], $seconds);
// Rows by their numbers, back before the rows already read.
$numbered = $open[2] !== false && odbc_fetch_row($open[2], 1) ? odbc_result($open[2], 1) : 'none';
check('row 1 of the ordered result again', $numbered === '3', $numbered);
$numbered = $open[0] !== false && odbc_fetch_row($open[0], 1) ? odbc_result($open[0], 1) : 'none';
check('row 1 of the first result again', $numbered === '1', $numbered);
check('past the last row', $open[1] !== false && odbc_fetch_row($open[1]) === false);
foreach ($open as $r) if ($r !== false) odbc_free_result($r);
$other = take_warnings();
check('the open results drew no warning', $other === [], $other);

// The primary key is the form's unique field; the procedure calls are
// declined: SQLGetFunctions reports them absent, so the Driver Manager
// answers them itself, and PHP reports the failure as a warning too.
// Commit and rollback reach the driver.
$keys = rows(odbc_primarykeys($c, null, '', 'kinds'), ['TABLE_NAME', 'COLUMN_NAME', 'KEY_SEQ', 'PK_NAME']);
check('odbc_primarykeys: id', $keys === ['kinds:id:1:Primary Key'], $keys);
$columns = odbc_columns($c, null, null, '%', '%');
$forms = [];
while ($columns !== false && odbc_fetch_row($columns)) $forms[odbc_result($columns, 'TABLE_NAME')] = true;
if ($columns !== false) odbc_free_result($columns);
check("odbc_columns('%', '%'): every form", array_keys($forms) === ['Users', 'Configuration', 'kinds', 'Order,Lines'],
      array_keys($forms));
check('odbc_procedures: IM001', odbc_procedures($c) === false && odbc_error($c) === 'IM001', odbc_error($c));
$declined = take_warnings();
check('a warning for the declined catalog call', count($declined) === 1 &&
      str_contains($declined[0], 'IM001 in SQLProcedures'), $declined);
check('odbc_autocommit off', odbc_autocommit($c, false) === true, odbc_errormsg($c));
check('odbc_commit', odbc_commit($c) === true, odbc_errormsg($c));
check('odbc_rollback with nothing to roll back', odbc_rollback($c) === true, odbc_errormsg($c));
check('no warning for the commit and rollback', take_warnings() === []);
check('odbc_autocommit on', odbc_autocommit($c, true) === true, odbc_errormsg($c));
$r = odbc_exec($c, 'SELECT COUNT(*) FROM kinds');
$count = $r !== false && odbc_fetch_row($r) ? odbc_result($r, 1) : odbc_errormsg($c);
check('a query after the declined calls', $count === '3', $count);
$other = take_warnings();
check('no other warning', $other === [], $other);

odbc_close($c);
echo "$failures failed\n";
exit($failures ? 1 : 0);
