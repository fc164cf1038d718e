"""SQLAlchemy dialect for DataEase databases through the Varnholt ODBC
driver: ``create_engine("varnholt+pyodbc://USER:PASSWORD@DSN")``.

Installed (pip install clients/python), SQLAlchemy finds the dialect through
its entry point; importing this package registers it too, so a copy on
sys.path works without installing."""
from sqlalchemy.dialects import registry as _registry

from .base import DDLNotSupported
from .base import VarnholtDialect

__version__ = "2.50.58"
__all__ = ["DDLNotSupported", "VarnholtDialect"]

_registry.register("varnholt.pyodbc", "varnholt_sqlalchemy.pyodbc", "VarnholtDialect_pyodbc")
_registry.register("varnholt", "varnholt_sqlalchemy.pyodbc", "VarnholtDialect_pyodbc")
