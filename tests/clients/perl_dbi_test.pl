# perl_dbi_test.pl ROOT: Perl DBI with Debian's DBD::ODBC on the clients'
# fixture in ROOT (clients-fixture): DBI's default connection (AutoCommit
# on), the driver's information, table_info, column_info, queries with a
# placeholder, and the calls this driver declines, which answer with the
# documented ODBC answer and leave the handle usable. Text is compared as
# the UTF-8 bytes the driver delivers. DBD::ODBC is an ODBC 3 application:
# the driver gives it ODBC 3's DATA_TYPE numbers (SQL_TYPE_DATE 91,
# SQL_TYPE_TIME 92) and SQLSTATEs (HYC00 for S1C00).
use strict;
use warnings;
use DBI;

my $root = shift @ARGV or die "usage: $0 ROOT\n";
$ENV{ODBCSYSINI} = $root;
$ENV{ODBCINI}    = "$root/odbc.ini";

my $manager  = '[unixODBC][Driver Manager]';
my $failures = 0;

sub check {
    my ($name, $ok, $detail) = @_;
    print(($ok ? 'ok: ' : 'FAILED: ') . $name . ($ok ? '' : ' ' . ($detail // '')) . "\n");
    $failures++ unless $ok;
}

sub rows_text { join ' / ', map { join ',', map { $_ // 'NULL' } @$_ } @{ $_[0] // [] } }

my $dbh = DBI->connect('dbi:ODBC:Api', 'ALICE', 'WONDER', { PrintError => 0, RaiseError => 0 })
  or die "connect failed: $DBI::errstr\n";
check('AutoCommit on by default', $dbh->{AutoCommit} == 1, $dbh->{AutoCommit});

for my $info ([17, 'DataEase'], [7, '02.50.58.00'], [6, 'libVarnholt.so'], [45, 'Form']) {
    my $value = $dbh->get_info($info->[0]);
    check("get_info($info->[0]) is $info->[1]", defined $value && $value eq $info->[1], $value // $dbh->errstr);
}

sub table_list {
    my $sth = $dbh->table_info(@_) or return 'table_info failed: ' . $dbh->errstr;
    return join ' / ', map { "$_->{TABLE_NAME}:$_->{TABLE_TYPE}" } @{ $sth->fetchall_arrayref({}) };
}
my $every = table_list(undef, undef, undef, undef);
check('table_info: every form', $every eq 'Users:SYSTEM TABLE / Configuration:SYSTEM TABLE / kinds:TABLE / '
      . 'Order,Lines:TABLE', $every);
my $user = table_list(undef, undef, '%', "'TABLE'");
check("table_info 'TABLE': the user forms", $user eq 'kinds:TABLE / Order,Lines:TABLE', $user);

my $sth = $dbh->column_info(undef, undef, 'kinds', undef);
my $columns = $sth
  ? join(' / ', map { "$_->{COLUMN_NAME}:$_->{DATA_TYPE}:$_->{TYPE_NAME}:$_->{NULLABLE}" }
                @{ $sth->fetchall_arrayref({}) })
  : 'column_info failed: ' . $dbh->errstr;
check('column_info kinds', $columns eq 'id:5:Integer:1 / name:1:Char:1 / code:1:Char:1 / big:4:Long:1 / '
      . 'ratio:8:Double:1 / small:7:Float:1 / day:91:Date:1 / at:92:Time:1 / colour:1:Choice:1 / memo:-1:Memo:1',
      $columns);
$sth = $dbh->column_info(undef, undef, 'Order,Lines', '%');
my $lines = $sth ? join(' ', map { $_->{COLUMN_NAME} } @{ $sth->fetchall_arrayref({}) }) : $dbh->errstr;
check('column_info Order,Lines', $lines eq 'line item qty', $lines);
# Every form's columns by patterns; the forms in dictionary order.
$sth = $dbh->column_info(undef, undef, '%', '%');
my %seen;
my $forms = $sth ? join(' ', grep { !$seen{$_}++ } map { $_->{TABLE_NAME} } @{ $sth->fetchall_arrayref({}) })
                 : 'column_info failed: ' . $dbh->errstr;
check("column_info('%', '%'): every form", $forms eq 'Users Configuration kinds Order,Lines', $forms);

for my $case (
    ['SELECT id, name FROM kinds WHERE id = ?', [2], '2,Åsa Öberg'],
    ['SELECT name, code FROM kinds WHERE big < ?', [0], 'Åsa Öberg,12'],
    ['SELECT id FROM kinds WHERE name = ?', ['Åsa Öberg'], '2'],
    ['SELECT id, day, at FROM kinds WHERE day > ?', ['2000-01-01'], '2,2001-12-31,23:59:59'],
    ['SELECT id FROM kinds WHERE id > ? ORDER BY id DESC', [0], '3 / 2 / 1'],
  )
{
    my ($statement, $values, $expected) = @$case;
    my $rows = $dbh->selectall_arrayref($statement, undef, @$values);
    my $got  = $rows ? rows_text($rows) : 'error: ' . $dbh->errstr;
    check("selectall_arrayref: $statement", $got eq $expected, $got);
}

# The primary key is the form's unique field. DataEase's relationships are
# no foreign-key catalog: SQLGetFunctions reports SQLForeignKeys absent, so
# the Driver Manager answers it itself. Commit and rollback reach the driver.
sub diagnostic { ($dbh->state // '') . ' ' . ($dbh->errstr // '') }
my @key = $dbh->primary_key(undef, undef, 'kinds');
check('primary_key kinds: id', "@key" eq 'id', "@key " . diagnostic());
$sth = $dbh->primary_key_info(undef, undef, 'Order,Lines');
my $key = $sth ? rows_text([map { [$_->{TABLE_NAME}, $_->{COLUMN_NAME}, $_->{KEY_SEQ}, $_->{PK_NAME}] }
                            @{ $sth->fetchall_arrayref({}) }]) : diagnostic();
check('primary_key_info Order,Lines', $key eq 'Order,Lines,line,1,Primary Key', $key);
check('foreign_key_info: IM001', !defined $dbh->foreign_key_info(undef, undef, 'kinds', undef, undef, undef)
      && ($dbh->state // '') eq 'IM001', diagnostic());
check('begin_work', $dbh->begin_work, $dbh->errstr);
check('commit', $dbh->commit, $dbh->errstr);
# DBI returns the AutoCommit it restores after a rollback begun with
# begin_work, not the rollback's own result; without begin_work it is kept.
$dbh->{AutoCommit} = 0;
check('AutoCommit off', !$dbh->{AutoCommit} && !$dbh->err, diagnostic());
check('rollback with nothing to roll back', $dbh->rollback && !$dbh->err, diagnostic());
$dbh->{AutoCommit} = 1;
check('AutoCommit on again', $dbh->{AutoCommit}, diagnostic());
my ($count) = $dbh->selectrow_array('SELECT COUNT(*) FROM kinds');
check('a query after the declined calls', defined $count && $count == 3, $count // $dbh->errstr);

$dbh->disconnect;
print "$failures failed\n";
exit($failures ? 1 : 0);
