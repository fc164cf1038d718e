"""The DataEase dialect: what DataEase's SQL and the Varnholt driver accept.

DataEase has forms (tables) and fields (columns), no schemas, no sequences,
no views and no DDL: forms are defined in DataEase itself or written with
varnholt-build-db. Names are at most 20 characters and compared without
regard to case. The driver's SQL is a small subset of SQL-92:

- comparisons are ``= <> < > <= >=`` (no ``!=``);
- the arithmetic operators have no precedence and group to the right
  (``a * b + c`` is a * (b + c)), so a compound left operand is written in
  parentheses;
- the FROM list is a comma-separated list of forms, each with an optional
  correlation name and no ``AS``; there is no JOIN syntax, so an inner join
  becomes a FROM entry and its ON condition a WHERE condition;
- ORDER BY names columns, not expressions or labels;
- no LIMIT/OFFSET, GROUP BY, HAVING, subqueries, UNION, CAST, FOR UPDATE or
  RETURNING;
- dates, times and timestamps are written as ODBC escapes ``{d '...'}``.

Transactions: the driver keeps a connection's changes in its undo journal
until COMMIT or ROLLBACK; READ UNCOMMITTED is its only isolation level.
"""
from sqlalchemy import exc
from sqlalchemy import sql
from sqlalchemy import types as sqltypes
from sqlalchemy.engine import default
from sqlalchemy.engine import reflection
from sqlalchemy.sql import compiler
from sqlalchemy.sql import elements
from sqlalchemy.sql import expression
from sqlalchemy.sql import operators

# DataEase's limit on form and field names.
MAX_NAME_LENGTH = 20

# The driver's only isolation level (SQL_TXN_ISOLATION_OPTION is
# SQL_TXN_READ_UNCOMMITTED); AUTOCOMMIT is pyodbc's autocommit switch.
ISOLATION_LEVELS = ("READ UNCOMMITTED", "AUTOCOMMIT")

# SQLSTATEs of a catalog call the driver (or the Driver Manager for it) does
# not have: ODBC 3's and ODBC 2's "driver does not support this function"
# and "optional feature not implemented".
_NOT_CAPABLE = ("IM001", "HYC00", "S1C00")

# SQLStatistics lists the fields of the form's key under this name; without
# the data source's TrueUniqueKeys it lists every indexed field there, so
# the rows say nothing about uniqueness and are not an index.
_KEY_ROWS = "Primary Key"


class DDLNotSupported(exc.CompileError, NotImplementedError):
    """DataEase has no DDL: forms are made in DataEase or with
    varnholt-build-db."""


class _Date(sqltypes.Date):
    def literal_processor(self, dialect):
        def process(value):
            return "{d '%s'}" % value.strftime("%Y-%m-%d")

        return process


class _Time(sqltypes.Time):
    def literal_processor(self, dialect):
        def process(value):
            return "{t '%s'}" % value.strftime("%H:%M:%S")

        return process


class _DateTime(sqltypes.DateTime):
    def literal_processor(self, dialect):
        def process(value):
            return "{ts '%s'}" % value.strftime("%Y-%m-%d %H:%M:%S")

        return process


class _LikePattern(sqltypes.TypeDecorator):
    """A LIKE pattern made from the parameter's text: DataEase has no ||,
    so startswith, endswith and contains add the % to the value."""
    impl = sqltypes.String
    cache_ok = True

    def __init__(self, affix):
        super().__init__()
        self.affix = affix  # "%s%%", "%%%s" or "%%%s%%"

    def process_bind_param(self, value, dialect):
        return None if value is None else self.affix % value

    def process_literal_param(self, value, dialect):
        return self.process_bind_param(value, dialect)


colspecs = {sqltypes.Date: _Date, sqltypes.Time: _Time, sqltypes.DateTime: _DateTime}

# SQLColumns' DATA_TYPE, the ODBC 2 numbers the driver gives and the ODBC 3
# ones a Driver Manager or a later driver may give, to a type taking the
# column's size (PRECISION / COLUMN_SIZE) and scale.
_SQL_TYPES = {
    1: lambda size, scale: sqltypes.String(size),  # SQL_CHAR
    12: lambda size, scale: sqltypes.String(size),  # SQL_VARCHAR
    -1: lambda size, scale: sqltypes.Text(),  # SQL_LONGVARCHAR
    -8: lambda size, scale: sqltypes.Unicode(size),  # SQL_WCHAR
    -9: lambda size, scale: sqltypes.Unicode(size),  # SQL_WVARCHAR
    -10: lambda size, scale: sqltypes.UnicodeText(),  # SQL_WLONGVARCHAR
    -7: lambda size, scale: sqltypes.Boolean(),  # SQL_BIT
    -6: lambda size, scale: sqltypes.SmallInteger(),  # SQL_TINYINT
    5: lambda size, scale: sqltypes.SMALLINT(),  # SQL_SMALLINT
    4: lambda size, scale: sqltypes.INTEGER(),  # SQL_INTEGER
    -5: lambda size, scale: sqltypes.BIGINT(),  # SQL_BIGINT
    7: lambda size, scale: _fixed_or(sqltypes.REAL(), size, scale),  # SQL_REAL
    6: lambda size, scale: _fixed_or(sqltypes.FLOAT(), size, scale),  # SQL_FLOAT
    8: lambda size, scale: _fixed_or(sqltypes.Float(precision=53), size, scale),  # SQL_DOUBLE
    2: lambda size, scale: sqltypes.Numeric(size, scale, asdecimal=False),  # SQL_NUMERIC
    3: lambda size, scale: sqltypes.Numeric(size, scale, asdecimal=False),  # SQL_DECIMAL
    9: lambda size, scale: sqltypes.DATE(),  # SQL_DATE
    91: lambda size, scale: sqltypes.DATE(),  # SQL_TYPE_DATE
    10: lambda size, scale: sqltypes.TIME(),  # SQL_TIME
    92: lambda size, scale: sqltypes.TIME(),  # SQL_TYPE_TIME
    11: lambda size, scale: sqltypes.TIMESTAMP(),  # SQL_TIMESTAMP
    93: lambda size, scale: sqltypes.TIMESTAMP(),  # SQL_TYPE_TIMESTAMP
}


def _fixed_or(floating, size, scale):
    """A DataEase fixed-point number (SCALE given, digits after the point)
    is held as a float; it reflects as a Numeric of its display size and
    scale that hands back floats. A floating one (SCALE NULL) stays a
    float type."""
    if scale:
        return sqltypes.Numeric(size, scale, asdecimal=False)
    return floating


def sql_type_of(data_type, size, scale):
    """The SQLAlchemy type of an SQLColumns row's DATA_TYPE; NullType for a
    number this dialect does not know."""
    make = _SQL_TYPES.get(data_type)
    return make(size, scale) if make else sqltypes.NullType()


def same_name(a, b):
    """DataEase compares form and field names without regard to case."""
    return a is not None and b is not None and a.casefold() == b.casefold()


def indexes_from_statistics(rows):
    """SQLStatistics rows (ODBC's column order: TABLE_QUALIFIER, TABLE_OWNER,
    TABLE_NAME, NON_UNIQUE, INDEX_QUALIFIER, INDEX_NAME, TYPE, SEQ_IN_INDEX,
    COLUMN_NAME, ...) to indexes [(name, unique, [columns])] in the order
    the driver lists them. The table statistics row and the key rows are
    left out."""
    indexes = {}
    for row in rows:
        non_unique, name, kind, seq, column = row[3], row[5], row[6], row[7], row[8]
        if kind == 0 or name is None or column is None or name == _KEY_ROWS:
            continue
        entry = indexes.setdefault(name, [name, non_unique == 0, []])
        entry[2].append((seq if seq is not None else len(entry[2]) + 1, column))
    return [(name, unique, [column for _, column in sorted(columns)])
            for name, unique, columns in indexes.values()]


def primary_key_from_rows(rows):
    """SQLPrimaryKeys rows (TABLE_QUALIFIER, TABLE_OWNER, TABLE_NAME,
    COLUMN_NAME, KEY_SEQ, PK_NAME) to {"constrained_columns", "name"}."""
    ordered = sorted(rows, key=lambda row: row[4] if row[4] is not None else 0)
    name = next((row[5] for row in ordered if row[5] is not None), None)
    return {"constrained_columns": [row[3] for row in ordered], "name": name}


def foreign_keys_from_rows(rows):
    """SQLForeignKeys rows (PKTABLE_QUALIFIER, PKTABLE_OWNER, PKTABLE_NAME,
    PKCOLUMN_NAME, FKTABLE_QUALIFIER, FKTABLE_OWNER, FKTABLE_NAME,
    FKCOLUMN_NAME, KEY_SEQ, UPDATE_RULE, DELETE_RULE, FK_NAME, PK_NAME, ...)
    to SQLAlchemy's foreign key records, one per FK_NAME (or, when the
    driver names none, per referenced form and run of KEY_SEQ from 1)."""
    keys = []
    current = None
    for row in rows:
        referred, referred_column, column, seq, name = row[2], row[3], row[7], row[8], row[11]
        starts = (current is None or (name is not None and name != current["name"]) or
                  (name is None and (seq in (None, 1) or referred != current["referred_table"])))
        if starts:
            current = {"name": name, "constrained_columns": [], "referred_schema": None,
                       "referred_table": referred, "referred_columns": [], "options": {}}
            keys.append(current)
        current["constrained_columns"].append(column)
        current["referred_columns"].append(referred_column)
    return keys


# The words of the driver's SQL: a field or form of such a name is quoted.
RESERVED_WORDS = compiler.RESERVED_WORDS | {
    "all", "and", "as", "asc", "avg", "between", "by", "count", "create", "delete", "desc", "distinct", "drop",
    "exists", "from", "in", "insert", "into", "is", "like", "max", "min", "not", "null", "or", "order",
    "quantified", "select", "set", "sum", "update", "user", "values", "where"}


class VarnholtIdentifierPreparer(compiler.IdentifierPreparer):
    # SQLGetInfo(SQL_IDENTIFIER_QUOTE_CHAR) is a double quote; a quoted name
    # is still found without regard to case (SQL_QUOTED_IDENTIFIER_CASE is
    # SQL_IC_MIXED).
    reserved_words = RESERVED_WORDS

    def __init__(self, dialect):
        super().__init__(dialect, initial_quote='"', final_quote='"')


class VarnholtCompiler(compiler.SQLCompiler):
    def visit_ne_binary(self, binary, operator, **kw):
        return self._generate_generic_binary(binary, " <> ", **kw)

    def _arithmetic(self, binary, opstring, **kw):
        left = binary.left._compiler_dispatch(self, **kw)
        if isinstance(binary.left, elements.BinaryExpression) and binary.left.operator in _ARITHMETIC:
            left = "(%s)" % left
        return left + opstring + binary.right._compiler_dispatch(self, **kw)

    def visit_add_binary(self, binary, operator, **kw):
        return self._arithmetic(binary, " + ", **kw)

    def visit_sub_binary(self, binary, operator, **kw):
        return self._arithmetic(binary, " - ", **kw)

    def visit_mul_binary(self, binary, operator, **kw):
        return self._arithmetic(binary, " * ", **kw)

    def visit_truediv_binary(self, binary, operator, **kw):
        return self._arithmetic(binary, " / ", **kw)

    def visit_div_binary(self, binary, operator, **kw):
        return self._arithmetic(binary, " / ", **kw)

    def _like_affix(self, binary, affix, negate, **kw):
        right = binary.right
        if binary.modifiers.get("escape") is not None:
            raise exc.CompileError("DataEase's LIKE has no ESCAPE (and no escape character)")
        if not isinstance(right, elements.BindParameter):
            raise exc.CompileError("DataEase's LIKE takes a parameter or a literal as its pattern")
        right = right._clone()
        right.type = _LikePattern(affix)
        return "%s %s %s" % (binary.left._compiler_dispatch(self, **kw), "NOT LIKE" if negate else "LIKE",
                             right._compiler_dispatch(self, **kw))

    def visit_startswith_op_binary(self, binary, operator, **kw):
        return self._like_affix(binary, "%s%%", False, **kw)

    def visit_not_startswith_op_binary(self, binary, operator, **kw):
        return self._like_affix(binary, "%s%%", True, **kw)

    def visit_endswith_op_binary(self, binary, operator, **kw):
        return self._like_affix(binary, "%%%s", False, **kw)

    def visit_not_endswith_op_binary(self, binary, operator, **kw):
        return self._like_affix(binary, "%%%s", True, **kw)

    def visit_contains_op_binary(self, binary, operator, **kw):
        return self._like_affix(binary, "%%%s%%", False, **kw)

    def visit_not_contains_op_binary(self, binary, operator, **kw):
        return self._like_affix(binary, "%%%s%%", True, **kw)

    def get_render_as_alias_suffix(self, alias_name_text):
        # FROM stock s: a correlation name follows the form without AS.
        return " " + alias_name_text

    def visit_join(self, join, from_linter=None, **kwargs):
        if join.isouter or getattr(join, "full", False):
            raise exc.CompileError("DataEase has no outer joins")
        if from_linter:
            from_linter.edges.add((join.left, join.right))
        kwargs["asfrom"] = True
        right = join.right.element if isinstance(join.right, expression.FromGrouping) else join.right
        return (self.process(join.left, from_linter=from_linter, **kwargs) + ", " +
                self.process(right, from_linter=from_linter, **kwargs))

    def _join_conditions(self, froms):
        conditions = []

        def visit(join):
            conditions.append(join.onclause)
            for side in (join.left, join.right):
                if isinstance(side, expression.Join):
                    visit(side)
                elif isinstance(side, expression.FromGrouping) and isinstance(side.element, expression.Join):
                    visit(side.element)

        for from_ in froms:
            if isinstance(from_, expression.Join):
                visit(from_)
        return conditions

    def translate_select_structure(self, select_stmt, **kwargs):
        # An inner join's ON condition joins the WHERE clause, its forms the
        # FROM list (visit_join).
        if getattr(select_stmt, "_varnholt_joined", False):
            return select_stmt
        froms = self._display_froms_for_select(select_stmt, kwargs.get("asfrom", False))
        conditions = self._join_conditions(froms)
        if not conditions:
            return select_stmt
        select = select_stmt.where(sql.and_(*conditions))
        select._varnholt_joined = True
        return select

    def limit_clause(self, select, **kw):
        if select._limit_clause is not None or select._offset_clause is not None:
            raise exc.CompileError("DataEase has no LIMIT or OFFSET: fetch the rows wanted from the result")
        return ""

    def fetch_clause(self, select, **kw):
        if select._fetch_clause is not None or select._offset_clause is not None:
            raise exc.CompileError("DataEase has no FETCH FIRST or OFFSET: fetch the rows wanted from the result")
        return ""

    def for_update_clause(self, select, **kw):
        raise exc.CompileError("DataEase has no SELECT ... FOR UPDATE: the driver locks the records it changes")

    def returning_clause(self, stmt, returning_cols, *args, **kw):
        raise exc.CompileError("DataEase has no RETURNING")

    def visit_empty_set_op_expr(self, type_, expand_op, **kw):
        raise exc.CompileError("DataEase's IN needs at least one value")

    def visit_empty_set_expr(self, element_types, **kw):
        raise exc.CompileError("DataEase's IN needs at least one value")


_ARITHMETIC = {operators.add, operators.sub, operators.mul, operators.truediv}
if hasattr(operators, "div"):
    _ARITHMETIC.add(operators.div)


def _no_ddl(what):
    def visit(self, element, **kw):
        raise DDLNotSupported(
            "DataEase has no %s: forms are defined in DataEase or written with varnholt-build-db" % what)

    return visit


class VarnholtDDLCompiler(compiler.DDLCompiler):
    visit_create_table = _no_ddl("CREATE TABLE")
    visit_drop_table = _no_ddl("DROP TABLE")
    visit_create_index = _no_ddl("CREATE INDEX")
    visit_drop_index = _no_ddl("DROP INDEX")
    visit_create_schema = _no_ddl("schemas")
    visit_drop_schema = _no_ddl("schemas")
    visit_create_sequence = _no_ddl("sequences")
    visit_drop_sequence = _no_ddl("sequences")
    visit_add_constraint = _no_ddl("ALTER TABLE")
    visit_drop_constraint = _no_ddl("ALTER TABLE")
    visit_set_table_comment = _no_ddl("comments")
    visit_drop_table_comment = _no_ddl("comments")
    visit_set_column_comment = _no_ddl("comments")
    visit_drop_column_comment = _no_ddl("comments")


class VarnholtExecutionContext(default.DefaultExecutionContext):
    pass


class VarnholtDialect(default.DefaultDialect):
    name = "varnholt"
    supports_statement_cache = True

    statement_compiler = VarnholtCompiler
    ddl_compiler = VarnholtDDLCompiler
    preparer = VarnholtIdentifierPreparer
    execution_ctx_cls = VarnholtExecutionContext
    colspecs = colspecs

    max_identifier_length = MAX_NAME_LENGTH
    max_index_name_length = MAX_NAME_LENGTH
    max_constraint_name_length = MAX_NAME_LENGTH

    default_paramstyle = "qmark"
    supports_schemas = False
    supports_sequences = False
    sequences_optional = False
    supports_alter = False
    supports_comments = False
    inline_comments = False
    supports_views = False
    supports_identity_columns = False
    postfetch_lastrowid = False
    implicit_returning = False
    full_returning = False
    insert_returning = False
    update_returning = False
    delete_returning = False
    insert_executemany_returning = False
    use_insertmanyvalues = False
    supports_multivalues_insert = False
    supports_default_values = False
    supports_default_metavalue = False
    supports_empty_insert = False
    supports_native_boolean = False
    supports_native_enum = False
    supports_native_decimal = False
    supports_is_distinct_from = False
    supports_simple_order_by_label = False
    supports_for_update_of = False
    supports_server_side_cursors = False
    supports_sane_rowcount = True
    supports_sane_multi_rowcount = False
    tuple_in_values = False
    requires_name_normalize = False

    def __init__(self, isolation_level=None, **kw):
        super().__init__(**kw)
        if isolation_level is not None:
            self._check_isolation_level(isolation_level)
        self.isolation_level = isolation_level

    # Transactions ------------------------------------------------------

    @staticmethod
    def _check_isolation_level(level):
        if level not in ISOLATION_LEVELS:
            raise exc.ArgumentError(
                "Invalid value %r for isolation_level. DataEase (the Varnholt driver) has %s" %
                (level, " and ".join(ISOLATION_LEVELS)))

    def _get_default_schema_name(self, connection):
        return None

    def do_commit(self, dbapi_connection):
        dbapi_connection.commit()

    def do_rollback(self, dbapi_connection):
        dbapi_connection.rollback()

    def do_begin_twophase(self, connection, xid):
        raise NotImplementedError("DataEase has no two-phase commit")

    def do_savepoint(self, connection, name):
        raise NotImplementedError("DataEase has no savepoints")

    # Reflection --------------------------------------------------------

    def _cursor(self, connection):
        """A DB-API cursor of the connection's own DB-API connection: the
        catalog calls are the driver's, made through pyodbc."""
        return connection.connection.cursor()

    def _catalog(self, connection, call):
        """The rows call(cursor) gives, or None when the driver does not
        have that catalog call."""
        cursor = self._cursor(connection)
        try:
            return [tuple(row) for row in call(cursor)]
        except self.dbapi.Error as error:
            if error.args and error.args[0] in _NOT_CAPABLE:
                return None
            raise
        finally:
            cursor.close()

    @reflection.cache
    def _forms(self, connection, **kw):
        """[(name, type)] of every form, the system forms too."""
        return [(row[2], row[3]) for row in self._catalog(connection, lambda cursor: cursor.tables())]

    def _form_name(self, connection, table_name, **kw):
        """The form's name as the driver presents it, or None."""
        if not table_name or len(table_name) > MAX_NAME_LENGTH:
            return None
        for name, _ in self._forms(connection, **kw):
            if same_name(name, table_name):
                return name
        return None

    def _require_form(self, connection, table_name, schema, **kw):
        if schema is not None:
            raise exc.NoSuchTableError("%s.%s (DataEase has no schemas)" % (schema, table_name))
        name = self._form_name(connection, table_name, **kw)
        if name is None:
            raise exc.NoSuchTableError(table_name)
        return name

    def has_table(self, connection, table_name, schema=None, **kw):
        if schema is not None:
            return False
        return self._form_name(connection, table_name, **kw) is not None

    @reflection.cache
    def get_schema_names(self, connection, **kw):
        return []

    @reflection.cache
    def get_table_names(self, connection, schema=None, **kw):
        if schema is not None:
            return []
        return [name for name, kind in self._forms(connection, **kw) if kind == "TABLE"]

    def get_view_names(self, connection, schema=None, **kw):
        return []

    def get_sequence_names(self, connection, schema=None, **kw):
        return []

    def has_sequence(self, connection, sequence_name, schema=None, **kw):
        return False

    def get_view_definition(self, connection, view_name, schema=None, **kw):
        raise exc.NoSuchTableError(view_name)

    @reflection.cache
    def get_columns(self, connection, table_name, schema=None, **kw):
        form = self._require_form(connection, table_name, schema, **kw)
        rows = self._catalog(connection, lambda cursor: cursor.columns(table=form))
        columns = []
        # TABLE_NAME, COLUMN_NAME, DATA_TYPE, TYPE_NAME, PRECISION, LENGTH,
        # SCALE, RADIX, NULLABLE: columns 3 to 11.
        for row in rows:
            if not same_name(row[2], form):
                continue
            columns.append({
                "name": row[3],
                "type": sql_type_of(row[4], row[6], row[8]),
                "nullable": row[10] != 0,
                "default": None,
                "autoincrement": False,
                "comment": None,
            })
        return columns

    @reflection.cache
    def _statistics(self, connection, form, **kw):
        rows = self._catalog(connection, lambda cursor: cursor.statistics(form))
        return [row for row in rows or [] if same_name(row[2], form)]

    @reflection.cache
    def get_pk_constraint(self, connection, table_name, schema=None, **kw):
        form = self._require_form(connection, table_name, schema, **kw)
        rows = self._catalog(connection, lambda cursor: cursor.primaryKeys(form))
        if rows is not None:
            return primary_key_from_rows([row for row in rows if same_name(row[2], form)])
        # Without SQLPrimaryKeys: the form's unique index, when it has one.
        for _, unique, columns in indexes_from_statistics(self._statistics(connection, form, **kw)):
            if unique:
                return {"constrained_columns": columns, "name": None}
        return {"constrained_columns": [], "name": None}

    @reflection.cache
    def get_foreign_keys(self, connection, table_name, schema=None, **kw):
        form = self._require_form(connection, table_name, schema, **kw)
        rows = self._catalog(connection, lambda cursor: cursor.foreignKeys(foreignTable=form))
        if rows is None:
            return []
        return foreign_keys_from_rows([row for row in rows if same_name(row[6], form)])

    @reflection.cache
    def get_indexes(self, connection, table_name, schema=None, **kw):
        form = self._require_form(connection, table_name, schema, **kw)
        key = self.get_pk_constraint(connection, table_name, schema, **kw)["constrained_columns"]
        indexes = []
        for name, unique, columns in indexes_from_statistics(self._statistics(connection, form, **kw)):
            if unique and columns == key:
                continue  # the primary key's own index
            indexes.append({"name": name, "column_names": columns, "unique": unique})
        return indexes

    def get_unique_constraints(self, connection, table_name, schema=None, **kw):
        self._require_form(connection, table_name, schema, **kw)
        return []

    def get_check_constraints(self, connection, table_name, schema=None, **kw):
        self._require_form(connection, table_name, schema, **kw)
        return []

    def get_table_comment(self, connection, table_name, schema=None, **kw):
        self._require_form(connection, table_name, schema, **kw)
        return {"text": None}
