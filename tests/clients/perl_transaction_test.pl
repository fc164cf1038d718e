# perl_transaction_test.pl ROOT: Perl DBI with Debian's DBD::ODBC ending
# transactions on the clients' transaction database "TxnPerl"
# (clients-fixture): with AutoCommit off, a change that rollback gives back
# and one that commit keeps (another handle reads them); begin_work with
# AutoCommit on, a change and rollback. The database is left as it was.
use strict;
use warnings;
use DBI;

my $root = shift @ARGV or die "usage: $0 ROOT\n";
$ENV{ODBCSYSINI} = $root;
$ENV{ODBCINI}    = "$root/odbc.ini";

my $failures = 0;
sub check {
    my ($name, $ok, $detail) = @_;
    print(($ok ? 'ok: ' : 'FAILED: ') . $name . ($ok ? '' : ' ' . ($detail // '')) . "\n");
    $failures++ unless $ok;
}

my %options = (PrintError => 0, RaiseError => 0);
my $reader = DBI->connect('dbi:ODBC:TxnPerl', 'ALICE', 'WONDER', \%options) or die "connect: $DBI::errstr\n";
sub qty {
    my ($value) = $reader->selectrow_array("SELECT qty FROM stock WHERE id = $_[0]");
    return $value // 'none';
}

my $dbh = DBI->connect('dbi:ODBC:TxnPerl', 'ALICE', 'WONDER', { %options, AutoCommit => 0 })
  or die "connect: $DBI::errstr\n";
check('AutoCommit off', !$dbh->{AutoCommit}, $dbh->{AutoCommit});
check('rollback on a fresh connection', $dbh->rollback, $dbh->errstr);
check('UPDATE', ($dbh->do('UPDATE stock SET qty = 55 WHERE id = 3') // 0) == 1, $dbh->errstr);
check('INSERT', ($dbh->do("INSERT INTO stock (id, name, qty) VALUES (8, 'Rings', 8)") // 0) == 1, $dbh->errstr);
check('another handle sees the changes as they are written', qty(3) eq '55' && qty(8) eq '8', qty(3));
check('rollback', $dbh->rollback, $dbh->errstr);
check('the changes given back', qty(3) eq '0' && qty(8) eq 'none', qty(3) . ' ' . qty(8));
check('UPDATE', ($dbh->do('UPDATE stock SET qty = 56 WHERE id = 3') // 0) == 1, $dbh->errstr);
check('commit', $dbh->commit, $dbh->errstr);
check('the change kept', qty(3) eq '56', qty(3));
$dbh->do('UPDATE stock SET qty = 0 WHERE id = 3');
check('commit', $dbh->commit, $dbh->errstr);
$dbh->disconnect;

$dbh = DBI->connect('dbi:ODBC:TxnPerl', 'ALICE', 'WONDER', \%options) or die "connect: $DBI::errstr\n";
check('begin_work', $dbh->begin_work, $dbh->errstr);
check('DELETE', ($dbh->do('DELETE FROM stock WHERE id = 1') // 0) == 1, $dbh->errstr);
check('rollback', $dbh->rollback, $dbh->errstr);
check('the deletion given back, AutoCommit on again', qty(1) eq '40' && $dbh->{AutoCommit}, qty(1));
$dbh->disconnect;
$reader->disconnect;
print "$failures failed\n";
exit($failures ? 1 : 0);
