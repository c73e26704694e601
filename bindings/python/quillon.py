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
number, description and source. Texts cross whole (U+0000, characters outside the
BMP, lone surrogates), as WTF-8 with their length.

A member is resolved once per class and spelling to its dispatch identifier; each
call then crosses into the library once, with the arguments built in one array and
read in place by the library (quillon_invoke_id_borrowed).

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
_MEMBER_NOT_FOUND = 438
_EPOCH = datetime.datetime(1899, 12, 30)


class _Value(ctypes.Union):
    # `bytes_` sets a text from a bytes object the array keeps alive; `text` reads the address.
    _fields_ = [("integer", ctypes.c_int64), ("real", ctypes.c_double), ("text", ctypes.c_void_p),
                ("object", ctypes.c_void_p), ("bytes_", ctypes.c_char_p)]


class _Variant(ctypes.Structure):
    _anonymous_ = ("value",)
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
_lib.quillon_member_id.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int32),
                                   ctypes.POINTER(_Error)]
_lib.quillon_member_id.restype = ctypes.c_int
# The one call each member call makes: declared without argtypes, which would cost more
# than the call itself; _call passes exactly (c_void_p, int, int, array or None, int,
# pointer, pointer).
_invoke_borrowed = ctypes.CDLL(_lib._name).quillon_invoke_id_borrowed
_invoke_borrowed.restype = ctypes.c_int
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


_string_at = ctypes.string_at
_byref = ctypes.byref


def _to_variant(value, out):
    """Fills a borrowed argument: texts and objects stay the caller's (see _call)."""
    if isinstance(value, Ref):
        value = value.value
    if type(value) is str or isinstance(value, str):
        # WTF-8 with its length: U+0000, characters outside the BMP and lone
        # surrogates all cross as they are.
        data = value.encode("utf-8", "surrogatepass")
        out.type, out.length, out.bytes_ = _STRING, len(data), data
    elif value is Empty:
        pass  # the array starts empty
    elif value is None:
        out.type = _NULL
    elif isinstance(value, bool):
        out.type, out.integer = _BOOLEAN, -1 if value else 0
    elif isinstance(value, int):
        if -2 ** 31 <= value < 2 ** 31:
            out.type, out.integer = _LONG, value
        else:
            out.type, out.real = _DOUBLE, float(value)
    elif isinstance(value, float):
        out.type, out.real = _DOUBLE, value
    elif isinstance(value, datetime.datetime):
        out.type, out.real = _DATE, (value - _EPOCH).total_seconds() / 86400.0
    elif isinstance(value, datetime.date):
        out.type, out.real = _DATE, float((value - _EPOCH.date()).days)
    elif isinstance(value, Object):
        out.type, out.object = _OBJECT, value._handle
    else:
        raise TypeError("quillon cannot pass a value of type %s" % type(value).__name__)


def _from_variant(v):
    """The value of a variant the library filled (an object in it is a new reference)."""
    t = v.type
    if t == _STRING:
        n = v.length
        if not n:
            return ""
        data = v.bytes_  # up to the first NUL: the whole text unless it holds U+0000
        if len(data) != n:
            data = _string_at(v.text, n)
        return data.decode("utf-8", "surrogatepass")
    if t == _EMPTY:
        return Empty
    if t == _NULL:
        return None
    if t == _LONG or t == _INTEGER or t == _BYTE:
        return v.integer
    if t == _BOOLEAN:
        return {-1: True, 0: False}.get(v.integer, v.integer)
    if t == _DOUBLE:
        return v.real
    if t == _DATE:
        return _EPOCH + datetime.timedelta(days=v.real)
    if t == _OBJECT:
        return _wrap(v.object) if v.object else None
    raise TypeError("quillon returned an unknown variant type %d" % t)


_ARRAYS = [_Variant * (n + 1) for n in range(16)]  # n arguments and the result after them
_VARIANT_SIZE = ctypes.sizeof(_Variant)


def _call(handle, member_id, kind, args):
    """One crossing: the arguments in one array, borrowed by the library for the call.
    `handle` is the object's c_void_p."""
    n = len(args)
    variants = (_ARRAYS[n] if n < 16 else _Variant * (n + 1))()
    for i in range(n):
        a = args[i]
        if type(a) is str:  # the common case, without the dispatch of _to_variant
            v = variants[i]
            data = a.encode("utf-8", "surrogatepass")
            v.type, v.length, v.bytes_ = _STRING, len(data), data
        else:
            _to_variant(a, variants[i])
    err = _Error()
    status = _invoke_borrowed(handle, member_id, kind, variants, n, _byref(variants, n * _VARIANT_SIZE), _byref(err))
    # What the member wrote to a by-reference argument is there after a failure too.
    for i in range(n):
        a = args[i]
        if type(a) is Ref:
            v = variants[i]
            if v.type == _OBJECT and isinstance(a.value, Object) and v.object == a.value._handle:
                continue  # still the caller's own object
            a.value = _from_variant(v)
    if status != 0:
        _raise(err)
    return _from_variant(variants[n])


class _Member:
    """A member looked up on an object: call it to run the method or indexed property."""

    __slots__ = ("_obj", "_id", "_kind")

    def __init__(self, obj, member_id, kind):
        self._obj, self._id, self._kind = obj, member_id, kind

    def __call__(self, *args):
        return _call(self._obj._pointer, self._id, self._kind, args)


class _Property:
    """A property with a get and no method: reading the attribute gets it; one that needs
    an index gives a member to call with it."""

    def __init__(self, member_id):
        self._id = member_id

    def __get__(self, obj, cls=None):
        if obj is None:
            return self
        try:
            return _call(obj._pointer, self._id, _GET, ())
        except Error as e:
            if e.number != _ARGUMENT_NOT_OPTIONAL:
                raise
        return _Member(obj, self._id, _GET)


def _method(member_id):
    def call(self, *args):
        return _call(self._pointer, member_id, _METHOD, args)
    return call


class Object:
    """An object of one of the library's classes."""

    _members = None  # each class's own (see _wrap): spelling -> (identifier, kinds)

    def __init__(self, handle):
        object.__setattr__(self, "_handle", handle)
        object.__setattr__(self, "_pointer", ctypes.c_void_p(handle))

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

    def _resolve(self, name):
        """(identifier, kinds) of a member, asked of the library once per class and spelling."""
        cache = self._members
        found = cache.get(name) if cache is not None else None
        if found is None:
            member_id = ctypes.c_int32()
            err = _Error()
            if _lib.quillon_member_id(self._handle, name.encode("utf-8"), _byref(member_id), _byref(err)) != 0:
                _raise(err)
            found = (member_id.value, _lib.quillon_member_kinds(self._handle, name.encode("utf-8")))
            if cache is not None:
                cache[name] = found
        return found

    def _invoke(self, name, kind, args):
        return _call(self._pointer, self._resolve(name)[0], kind, args)

    def invoke(self, name, *args, kind="method"):
        """Calls a member explicitly: kind is "method", "get" or "put"."""
        return self._invoke(name, {"method": _METHOD, "get": _GET, "put": _PUT}[kind], args)

    def __getattr__(self, name):
        # Reached once per class and spelling: the member becomes an attribute of the class.
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            member_id, kinds = self._resolve(name)
        except Error as e:
            if e.number != _MEMBER_NOT_FOUND:
                raise
            raise AttributeError("%s has no member %s" % (self.prog_id, name)) from None
        attribute = _Property(member_id) if kinds & _GET and not kinds & _METHOD else _method(member_id)
        if self._members is None:  # an object of no class of its own: nothing to keep
            return attribute.__get__(self, type(self))
        setattr(type(self), name, attribute)
        return getattr(self, name)

    def __setattr__(self, name, value):
        self._invoke(name, _PUT, (value,))

    def __getitem__(self, key):
        return self._invoke("Item", _GET, (key,))

    def __setitem__(self, key, value):
        self._invoke("Item", _PUT, (key, value))


_CLASSES = {}  # identifier -> the Object subclass of its class


def _wrap(handle):
    """The Python object of a handle the caller owns, of its class's own subclass."""
    prog_id = _lib.quillon_prog_id(handle)
    cls = _CLASSES.get(prog_id)
    if cls is None:
        name = prog_id.decode("utf-8").rsplit(".", 1)[-1] or "Object"
        cls = type(name, (Object,), {"_members": {}, "__module__": __name__})
        _CLASSES[prog_id] = cls
    return cls(handle)


def create(prog_id):
    """Creates an object by programmatic identifier ("quillon.address")."""
    handle = ctypes.c_void_p()
    err = _Error()
    if _lib.quillon_create(prog_id.encode("utf-8"), ctypes.byref(handle), ctypes.byref(err)) != 0:
        _raise(err)
    return _wrap(handle.value)


def set_locale(name):
    """Sets the host regional settings (en-GB, en-US, ...) for dates and numbers."""
    _lib.quillon_set_locale(name.encode("utf-8"))


def version():
    return _lib.quillon_version().decode("utf-8")
