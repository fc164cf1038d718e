<?php
// php_transaction_test.php ROOT: PHP's ODBC extension and PDO_ODBC ending
// transactions on the clients' transaction database "TxnPhp"
// (clients-fixture). odbc: autocommit off, a change, odbc_rollback gives it
// back, a change, odbc_commit keeps it (another connection reads it). PDO:
// beginTransaction, a change, rollBack gives it back; beginTransaction, a
// change, commit keeps it. The database is left as it was.
$root = $argv[1];
putenv("ODBCSYSINI=$root");
putenv("ODBCINI=$root/odbc.ini");

$failures = 0;
function check(string $name, bool $ok, $detail = ''): void {
    global $failures;
    echo ($ok ? 'ok: ' : 'FAILED: ') . $name . ($ok ? '' : ' ' . var_export($detail, true)) . "\n";
    if (!$ok) $failures++;
}

// The quantity of stock `id` as another connection (autocommit on) reads it.
$reader = odbc_connect('TxnPhp', 'ALICE', 'WONDER');
function qty(int $id): string {
    global $reader;
    $r = odbc_exec($reader, "SELECT qty FROM stock WHERE id = $id");
    return $r !== false && odbc_fetch_row($r) ? (string)odbc_result($r, 1) : 'none';
}

$c = odbc_connect('TxnPhp', 'ALICE', 'WONDER');
check('odbc_connect', $c !== false, odbc_errormsg());
check('odbc_rollback on a fresh connection', odbc_rollback($c) === true, odbc_errormsg($c));
check('odbc_autocommit off', odbc_autocommit($c, false) === true, odbc_errormsg($c));
check('odbc_exec UPDATE', odbc_exec($c, 'UPDATE stock SET qty = 77 WHERE id = 1') !== false, odbc_errormsg($c));
check('odbc_exec INSERT', odbc_exec($c, "INSERT INTO stock (id, name, qty) VALUES (9, 'Hooks', 9)") !== false,
      odbc_errormsg($c));
check('another connection sees the changes as they are written', qty(1) === '77' && qty(9) === '9',
      [qty(1), qty(9)]);
check('odbc_rollback', odbc_rollback($c) === true, odbc_errormsg($c));
check('the changes given back', qty(1) === '40' && qty(9) === 'none', [qty(1), qty(9)]);
check('odbc_exec UPDATE', odbc_exec($c, 'UPDATE stock SET qty = 41 WHERE id = 1') !== false, odbc_errormsg($c));
check('odbc_commit', odbc_commit($c) === true, odbc_errormsg($c));
check('odbc_rollback after the commit', odbc_rollback($c) === true, odbc_errormsg($c));
check('the change kept', qty(1) === '41', qty(1));
odbc_exec($c, 'UPDATE stock SET qty = 40 WHERE id = 1');
check('odbc_commit', odbc_commit($c) === true, odbc_errormsg($c));
odbc_close($c);

try {
    $pdo = new PDO('odbc:TxnPhp', 'ALICE', 'WONDER', [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
    check('PDO beginTransaction', $pdo->beginTransaction());
    check('PDO exec DELETE', $pdo->exec('DELETE FROM stock WHERE id = 2') === 1);
    check('another connection sees the deletion', qty(2) === 'none', qty(2));
    check('PDO rollBack', $pdo->rollBack());
    check('the deletion given back', qty(2) === '12', qty(2));
    check('PDO beginTransaction', $pdo->beginTransaction());
    check('PDO exec UPDATE', $pdo->exec('UPDATE stock SET qty = 13 WHERE id = 2') === 1);
    check('PDO commit', $pdo->commit());
    check('the change kept', qty(2) === '13', qty(2));
    $pdo->exec('UPDATE stock SET qty = 12 WHERE id = 2');
    check('PDO autocommit between transactions', qty(2) === '12', qty(2));
    $pdo = null;
} catch (PDOException $error) {
    check('PDO_ODBC', false, $error->getMessage());
}
odbc_close($reader);
echo "$failures failed\n";
exit($failures ? 1 : 0);
