"""quillon for Python pages: create the library's classes by identifier and call
their members by name, as the site's script pages do.

    import quillon
    addr = quillon.create("quillon.address")
    addr.Connection("Provider=SQLite;Data Source=demo/members.db")
    ref = quillon.Ref(0)
    addr.AmmendLocation("INDIVIDUAL", 1, ref, ...)   # by-reference: ref.value after the call
    print(addr.LastSql)

Values: str, int, float, bool (True is -1 on the interface), datetime, None for
Null, quillon.Empty for the empty value, and objects from quillon.create. Every
argument is by reference in the library; wrap a value in quillon.Ref to see what a
member wrote back (also when the call raises). Failures raise quillon.Error with
number, description and source. Texts cross whole, as UTF-16 with their length.

The library is found through QUILLON_LIBRARY, else the build folder next to this file,
else the system's library path. Only the standard library is used (ctypes).
"""

import ctypes
import ctypes.util
import datetime
import os

__all__ = ["create", "Ref", "Error", "Empty", "Object", "set_locale", "version"]

_EMPTY, _NULL, _INTEGER, _LONG, _DOUBLE, _DATE, _STRING, _OBJECT, _BOOLEAN, _BYTE = 0, 1, 2, 3, 5, 7, 8, 9, 11, 17
_METHOD, _GET, _PUT = 1, 2, 4
_ARGUMENT_NOT_OPTIONAL = 449
_EPOCH = datetime.datetime(1899, 12, 30)


class _Value(ctypes.Union):
    _fields_ = [("integer", ctypes.c_int64), ("real", ctypes.c_double), ("text", ctypes.c_void_p),
                ("object", ctypes.c_void_p)]


class _Variant(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int32), ("length", ctypes.c_int32), ("value", _Value)]


class _Error(ctypes.Structure):
    _fields_ = [("number", ctypes.c_int32), ("description", ctypes.c_void_p), ("source", ctypes.c_void_p)]


def _find_library():
    explicit = os.environ.get("QUILLON_LIBRARY")
    if explicit:
        return explicit
    here = os.path.dirname(os.path.abspath(__file__))
    for candidate in (os.path.join(here, "..", "..", "build", "libquillon.so"),
                      os.path.join(here, "libquillon.so")):
        if os.path.exists(candidate):
            return os.path.abspath(candidate)
    found = ctypes.util.find_library("quillon")
    if found:
        return found
    raise OSError("libquillon.so not found: set QUILLON_LIBRARY to its path")


_lib = ctypes.CDLL(_find_library())
_lib.quillon_variant_init.argtypes = [ctypes.POINTER(_Variant)]
_lib.quillon_variant_clear.argtypes = [ctypes.POINTER(_Variant)]
_lib.quillon_variant_set_text.argtypes = [ctypes.POINTER(_Variant), ctypes.c_char_p, ctypes.c_ssize_t]
_lib.quillon_variant_set_text.restype = ctypes.c_int
_lib.quillon_variant_set_text16.argtypes = [ctypes.POINTER(_Variant), ctypes.c_void_p, ctypes.c_ssize_t]
_lib.quillon_variant_set_text16.restype = ctypes.c_int
_lib.quillon_variant_get_text16.argtypes = [ctypes.POINTER(_Variant), ctypes.c_void_p, ctypes.c_size_t]
_lib.quillon_variant_get_text16.restype = ctypes.c_ssize_t
_lib.quillon_variant_set_object.argtypes = [ctypes.POINTER(_Variant), ctypes.c_void_p]
_lib.quillon_error_clear.argtypes = [ctypes.POINTER(_Error)]
_lib.quillon_create.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(_Error)]
_lib.quillon_create.restype = ctypes.c_int
_lib.quillon_addref.argtypes = [ctypes.c_void_p]
_lib.quillon_addref.restype = ctypes.c_void_p
_lib.quillon_release.argtypes = [ctypes.c_void_p]
_lib.quillon_invoke.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_Variant),
                                ctypes.c_int32, ctypes.POINTER(_Variant), ctypes.POINTER(_Error)]
_lib.quillon_invoke.restype = ctypes.c_int
_lib.quillon_member_kinds.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
_lib.quillon_member_kinds.restype = ctypes.c_int
_lib.quillon_prog_id.argtypes = [ctypes.c_void_p]
_lib.quillon_prog_id.restype = ctypes.c_char_p
_lib.quillon_set_locale.argtypes = [ctypes.c_char_p]
_lib.quillon_version.restype = ctypes.c_char_p


class _EmptyType:
    """The empty value (an uninitialised variant)."""
    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self):
        return "quillon.Empty"

    def __bool__(self):
        return False


Empty = _EmptyType()


class Ref:
    """A by-reference argument: after the call, .value holds what the member left in it."""

    def __init__(self, value=Empty):
        self.value = value

    def __repr__(self):
        return "quillon.Ref(%r)" % (self.value,)


class Error(Exception):
    """A failure of a call: the library's (or the database's) number, description and source."""

    def __init__(self, number, description, source):
        super().__init__("%d: %s" % (number, description))
        self.number = number
        self.description = description
        self.source = source


def _raise(err):
    description = ctypes.string_at(err.description).decode("utf-8") if err.description else ""
    source = ctypes.string_at(err.source).decode("utf-8") if err.source else ""
    number = err.number
    _lib.quillon_error_clear(ctypes.byref(err))
    raise Error(number, description, source)


def _to_variant(value, out):
    if isinstance(value, Ref):
        value = value.value
    if value is Empty:
        out.type = _EMPTY
    elif value is None:
        out.type = _NULL
    elif isinstance(value, bool):
        out.type, out.value.integer = _BOOLEAN, -1 if value else 0
    elif isinstance(value, int):
        if -2 ** 31 <= value < 2 ** 31:
            out.type, out.value.integer = _LONG, value
        else:
            out.type, out.value.real = _DOUBLE, float(value)
    elif isinstance(value, float):
        out.type, out.value.real = _DOUBLE, value
    elif isinstance(value, datetime.datetime):
        out.type, out.value.real = _DATE, (value - _EPOCH).total_seconds() / 86400.0
    elif isinstance(value, datetime.date):
        out.type, out.value.real = _DATE, float((value - _EPOCH.date()).days)
    elif isinstance(value, str):
        # UTF-16 with its length: U+0000, characters outside the BMP and lone
        # surrogates all cross as they are.
        data = value.encode("utf-16-le", "surrogatepass")
        if _lib.quillon_variant_set_text16(ctypes.byref(out), data, len(data) // 2) != 0:
            raise MemoryError("quillon: cannot store a text")
    elif isinstance(value, Object):
        _lib.quillon_variant_set_object(ctypes.byref(out), value._handle)
    else:
        raise TypeError("quillon cannot pass a value of type %s" % type(value).__name__)


def _text_of(v):
    units = _lib.quillon_variant_get_text16(ctypes.byref(v), None, 0)
    if units <= 0:
        return ""
    buffer = (ctypes.c_uint16 * units)()
    _lib.quillon_variant_get_text16(ctypes.byref(v), buffer, units)
    return bytes(buffer).decode("utf-16-le", "surrogatepass")


def _from_variant(v):
    t = v.type
    if t == _EMPTY:
        return Empty
    if t == _NULL:
        return None
    if t in (_INTEGER, _LONG, _BYTE):
        return v.value.integer
    if t == _BOOLEAN:
        return {-1: True, 0: False}.get(v.value.integer, v.value.integer)
    if t == _DOUBLE:
        return v.value.real
    if t == _DATE:
        return _EPOCH + datetime.timedelta(days=v.value.real)
    if t == _STRING:
        return _text_of(v)
    if t == _OBJECT:
        return Object(_lib.quillon_addref(v.value.object)) if v.value.object else None
    raise TypeError("quillon returned an unknown variant type %d" % t)


class _Member:
    """A member looked up on an object: call it to run the method or indexed property."""

    def __init__(self, obj, name, kinds):
        self._obj, self._name, self._kinds = obj, name, kinds

    def __call__(self, *args):
        kind = _METHOD if self._kinds & _METHOD else _GET
        return self._obj._invoke(self._name, kind, args)


class Object:
    """An object of one of the library's classes."""

    def __init__(self, handle):
        object.__setattr__(self, "_handle", handle)

    def __del__(self):
        handle = self.__dict__.get("_handle")
        if handle and _lib is not None:
            _lib.quillon_release(handle)
            object.__setattr__(self, "_handle", None)

    @property
    def prog_id(self):
        return _lib.quillon_prog_id(self._handle).decode("utf-8")

    def __repr__(self):
        return "<quillon object %s>" % self.prog_id

    def _invoke(self, name, kind, args):
        n = len(args)
        variants = (_Variant * max(n, 1))()
        result = _Variant()
        err = _Error()
        try:
            for i, a in enumerate(args):
                _to_variant(a, variants[i])
            status = _lib.quillon_invoke(self._handle, name.encode("utf-8"), kind, variants, n,
                                         ctypes.byref(result), ctypes.byref(err))
            # What the member wrote to a by-reference argument is there after a failure too.
            for i, a in enumerate(args):
                if isinstance(a, Ref):
                    a.value = _from_variant(variants[i])
            if status != 0:
                _raise(err)
            return _from_variant(result)
        finally:
            for i in range(n):
                _lib.quillon_variant_clear(ctypes.byref(variants[i]))
            _lib.quillon_variant_clear(ctypes.byref(result))

    def invoke(self, name, *args, kind="method"):
        """Calls a member explicitly: kind is "method", "get" or "put"."""
        return self._invoke(name, {"method": _METHOD, "get": _GET, "put": _PUT}[kind], args)

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        kinds = _lib.quillon_member_kinds(self._handle, name.encode("utf-8"))
        if kinds == 0:
            raise AttributeError("%s has no member %s" % (self.prog_id, name))
        if kinds & _GET and not kinds & _METHOD:
            try:
                return self._invoke(name, _GET, ())
            except Error as e:
                if e.number != _ARGUMENT_NOT_OPTIONAL:
                    raise
        return _Member(self, name, kinds)

    def __setattr__(self, name, value):
        self._invoke(name, _PUT, (value,))

    def __getitem__(self, key):
        return self._invoke("Item", _GET, (key,))

    def __setitem__(self, key, value):
        self._invoke("Item", _PUT, (key, value))


def create(prog_id):
    """Creates an object by programmatic identifier ("quillon.address")."""
    handle = ctypes.c_void_p()
    err = _Error()
    if _lib.quillon_create(prog_id.encode("utf-8"), ctypes.byref(handle), ctypes.byref(err)) != 0:
        _raise(err)
    return Object(handle.value)


def set_locale(name):
    """Sets the host regional settings (en-GB, en-US, ...) for dates and numbers."""
    _lib.quillon_set_locale(name.encode("utf-8"))


def version():
    return _lib.quillon_version().decode("utf-8")
