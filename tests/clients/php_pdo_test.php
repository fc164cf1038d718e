<?php
// php_pdo_test.php ROOT: PHP's PDO_ODBC with its defaults on the clients'
// fixture in ROOT (clients-fixture). PDO asks the Driver Manager for its
// cursor library "if needed"; the driver's static cursors make it unneeded,
// so that the library (which breaks data-at-execution parameters) is not
// loaded. A prepared query with a parameter read with fetchAll, and a
// scrollable PDO cursor read first, last, by number and backwards against
// the rows a forward read gives.
$root = $argv[1];
putenv("ODBCSYSINI=$root");
putenv("ODBCINI=$root/odbc.ini");

$failures = 0;
function check(string $name, bool $ok, $detail = ''): void {
    global $failures;
    echo ($ok ? 'ok: ' : 'FAILED: ') . $name . ($ok ? '' : ' ' . var_export($detail, true)) . "\n";
    if (!$ok) $failures++;
}

try {
    $pdo = new PDO('odbc:Api', 'ALICE', 'WONDER', [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
    check('the cursor library is not loaded',
          !str_contains(file_get_contents('/proc/self/maps'), 'libodbccr'));

    $s = $pdo->prepare('SELECT id, name FROM kinds WHERE id > ?');
    foreach ([[1, [['2', 'Åsa Öberg'], ['3', 'Banana']]], [0, [['1', 'Thirty characters of plain txt'],
              ['2', 'Åsa Öberg'], ['3', 'Banana']]], [3, []]] as [$id, $expected]) {
        check("execute with the parameter $id", $s->execute([$id]));
        $rows = $s->fetchAll(PDO::FETCH_NUM);
        check("fetchAll with the parameter $id", $rows === $expected, $rows);
    }
    $s = $pdo->prepare('SELECT name FROM kinds WHERE name = ?');
    $s->bindValue(1, 'Banana');
    $s->execute();
    check('a text parameter', $s->fetchAll(PDO::FETCH_COLUMN) === ['Banana']);

    $forward = $pdo->query('SELECT id FROM kinds ORDER BY name')->fetchAll(PDO::FETCH_COLUMN);
    check('a forward read', count($forward) === 3, $forward);
    $s = $pdo->prepare('SELECT id FROM kinds ORDER BY name', [PDO::ATTR_CURSOR => PDO::CURSOR_SCROLL]);
    $s->execute();
    $one = fn($orientation, $offset = 0) => $s->fetch(PDO::FETCH_COLUMN, $orientation, $offset);
    check('FETCH_ORI_LAST', $one(PDO::FETCH_ORI_LAST) === $forward[2]);
    check('FETCH_ORI_FIRST', $one(PDO::FETCH_ORI_FIRST) === $forward[0]);
    check('FETCH_ORI_NEXT', $one(PDO::FETCH_ORI_NEXT) === $forward[1]);
    check('FETCH_ORI_PRIOR', $one(PDO::FETCH_ORI_PRIOR) === $forward[0]);
    check('FETCH_ORI_ABS 3', $one(PDO::FETCH_ORI_ABS, 3) === $forward[2]);
    check('FETCH_ORI_REL -1', $one(PDO::FETCH_ORI_REL, -1) === $forward[1]);
    check('FETCH_ORI_ABS 4: past the end', $one(PDO::FETCH_ORI_ABS, 4) === false);
    $back = [];
    while (($id = $one(PDO::FETCH_ORI_PRIOR)) !== false) $back[] = $id;
    check('backwards from past the end', $back === array_reverse($forward), $back);
    $pdo = null;
} catch (PDOException $error) {
    check('PDO_ODBC', false, $error->getMessage());
}
echo "$failures failed\n";
exit($failures ? 1 : 0);
