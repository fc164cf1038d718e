"""SQLAlchemy dialect for DataEase databases through the Varnholt ODBC
driver: ``create_engine("varnholt+pyodbc://USER:PASSWORD@DSN")``.

Installed (pip install clients/python), SQLAlchemy finds the dialect through
its entry point; importing this package registers it too, so a copy on
sys.path works without installing."""
from sqlalchemy.dialects import registry as _registry

from .base import DDLNotSupported  # noqa: F401
from .base import VarnholtDialect  # noqa: F401

__version__ = "2.50.58"

_registry.register("varnholt.pyodbc", "varnholt_sqlalchemy.pyodbc", "VarnholtDialect_pyodbc")
_registry.register("varnholt", "varnholt_sqlalchemy.pyodbc", "VarnholtDialect_pyodbc")
