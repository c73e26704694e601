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
call then crosses into the library once, through the compiled extension _quillon
(built with the library: _quillon.abi3.so beside libquillon.so), which converts the
values and calls quillon_invoke_id_borrowed with the interpreter lock released.

The extension is found in the folder of the library QUILLON_LIBRARY names, else (when
this file is the one of the source tree) in the tree's build folder, else beside this
file (as installed, in dist-packages), else on sys.path; it loads the libquillon.so
beside it (or the installed one).
"""

import datetime
import importlib
import os
import sys

__all__ = ["create", "Ref", "Error", "Empty", "Object", "set_locale", "version"]

_METHOD, _GET, _PUT = 1, 2, 4
_MEMBER_NOT_FOUND = 438
_EPOCH = datetime.datetime(1899, 12, 30)
_EXTENSION = "_quillon.abi3.so"


def _load_extension():
    """The module _quillon, from the first folder that holds it (see the docstring)."""
    if "_quillon" in sys.modules:
        return sys.modules["_quillon"]
    explicit = os.environ.get("QUILLON_LIBRARY")
    here = os.path.dirname(os.path.abspath(__file__))
    folders = [os.path.dirname(os.path.abspath(explicit))] if explicit else []
    if os.path.exists(os.path.join(here, "_quillon.c")):
        folders.append(os.path.join(here, "..", "..", "build"))
    folders.append(here)
    module = None
    for folder in folders:
        path = os.path.join(folder, _EXTENSION)
        if os.path.exists(path):
            # Imported from that folder alone: ahead of the rest of sys.path for this import only.
            sys.path.insert(0, folder)
            try:
                module = importlib.import_module("_quillon")
            finally:
                sys.path.remove(folder)
            break
    if module is None:
        try:
            import _quillon as module
        except ImportError:
            raise ImportError("quillon's extension %s was not found (looked in %s and on sys.path): build it "
                              "with `make build` or `cmake --build build` (it is made next to libquillon.so), or set "
                              "QUILLON_LIBRARY to a libquillon.so that has it beside it"
                              % (_EXTENSION, ", ".join(os.path.abspath(f) for f in folders))) from None
    used = module.library()
    if explicit and not (used and os.path.exists(explicit) and os.path.samefile(used, explicit)):
        raise ImportError("quillon's extension %s uses %s, not the QUILLON_LIBRARY %s: build the extension "
                          "beside that library" % (module.__file__, used, explicit))
    sys.modules["_quillon"] = module
    return module


_quillon = _load_extension()
_invoke = _quillon.invoke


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


def _serial(value):
    """Days since 30 December 1899 of a date or datetime (the extension's fallback)."""
    if isinstance(value, datetime.datetime):
        return (value - _EPOCH).total_seconds() / 86400.0
    if isinstance(value, datetime.date):
        return float((value - _EPOCH.date()).days)
    raise TypeError("quillon cannot pass a value of type %s" % type(value).__name__)


def _date(days):
    return _EPOCH + datetime.timedelta(days=days)


# A member looked up on an object, called to run the method or indexed property: the
# attribute of a method, bound on access. A get-only property reads itself on access,
# and one that needs an index gives its bound get to call with it.
_Member = _quillon.Member
_Property = _quillon.Property


class Object(_quillon.Handle):
    """An object of one of the library's classes (its handle is released when it goes)."""

    _members = None  # each class's own (see _class_of): spelling -> (identifier, kinds)

    @property
    def prog_id(self):
        return _quillon.prog_id(self)

    def __repr__(self):
        return "<quillon object %s>" % self.prog_id

    def _resolve(self, name):
        """(identifier, kinds) of a member, asked of the library once per class and spelling."""
        cache = self._members
        found = cache.get(name) if cache is not None else None
        if found is None:
            found = _quillon.member(self, name)
            if cache is not None:
                cache[name] = found
        return found

    def _invoke(self, name, kind, args):
        return _invoke(self, self._resolve(name)[0], kind, args)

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
        attribute = _Property(member_id) if kinds & _GET and not kinds & _METHOD else _Member(member_id, _METHOD)
        if self._members is None:  # an object of no class of its own: nothing to keep
            return attribute.__get__(self, type(self))
        setattr(type(self), name, attribute)
        return getattr(self, name)

    def __setattr__(self, name, value):
        self._invoke(name, _PUT, (value,))

    def _special(self, which):
        """The name of the class's default member (0) or enumeration member (1), or None:
        as the library's class table gives them, asked once per class."""
        cls = type(self)
        special = cls.__dict__.get("_special_members") if self._members is not None else None
        if special is None:
            special = _quillon.special_members(self.prog_id)
            if self._members is not None:
                cls._special_members = special
        return special[which]

    def _default_member(self):
        name = self._special(0)
        if name is None:
            raise TypeError("%s has no default member: it cannot be indexed" % self.prog_id)
        return name

    def __getitem__(self, key):
        return self._invoke(self._default_member(), _GET, (key,))

    def __setitem__(self, key, value):
        self._invoke(self._default_member(), _PUT, (key, value))

    def __iter__(self):
        # The class's enumeration member gives an enumerator; its Next hands out the
        # items and then Empty.
        name = self._special(1)
        if name is None:
            raise TypeError("%s has no enumeration member: it cannot be iterated" % self.prog_id)
        enumerator = self._invoke(name, _GET, ())
        while True:
            item = enumerator.Next()
            if item is Empty:
                return
            yield item


_CLASSES = {}  # identifier -> the Object subclass of its class


def _class_of(prog_id):
    """The Object subclass of a class's identifier, made on first use: it keeps the
    members resolved for that class."""
    cls = _CLASSES.get(prog_id)
    if cls is None:
        name = prog_id.rsplit(".", 1)[-1] or "Object"
        cls = type(name, (Object,), {"_members": {}, "__module__": __name__})
        _CLASSES[prog_id] = cls
    return cls


_quillon.setup(Ref, Empty, Error, _class_of, _serial, _date)


def create(prog_id):
    """Creates an object by programmatic identifier ("quillon.address")."""
    return _quillon.create(prog_id)


def set_locale(name):
    """Sets the host regional settings (en-GB, en-US, ...) for dates and numbers."""
    _quillon.set_locale(name)


def version():
    return _quillon.version()
