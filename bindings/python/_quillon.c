/*
 * _quillon: the compiled call path of the Python module quillon.py. It makes every
 * crossing into the library (create, release, member lookup, invoke, the settings)
 * and converts between Python values and the library's variants, so a member call
 * costs one call of quillon_invoke_id_borrowed and no Python-level work per argument.
 *
 * quillon.py hands over its own types once, at import (setup): Ref, Empty, Error, the
 * function giving the Object subclass of a class's identifier, and the two date
 * conversions (datetime has no C interface in the stable ABI). Objects are instances
 * of Handle (quillon.Object derives from it), which holds the library's handle and
 * releases it when the object goes.
 *
 * Values: str crosses as WTF-8 with its length (U+0000, characters outside the BMP
 * and lone surrogates survive); bool as -1/0; int as LONG within 32 bits, else DOUBLE;
 * float; date and datetime as DATE; None as Null; Empty; objects. Every argument is
 * by reference: a Ref receives what the member left in it, also when the call fails.
 *
 * Threads: the interpreter lock is released around the library's call, which then
 * reads only the C array of arguments and the buffers this module holds for it;
 * calls on several Python threads run side by side (each object used by one thread
 * at a time, as the library requires).
 */
#define _GNU_SOURCE /* dladdr */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

#include "quillon/quillon.h"

/* Arguments up to this count live on the C stack; more take one block from the heap. */
#define STACK_ARGUMENTS 16

typedef struct {
  PyObject ob_base;
  quillon_object* handle; /* owned; NULL for an object of no handle */
} Handle;

static PyTypeObject* handle_type;

/* What quillon.py hands over (setup). */
static PyObject* ref_type;
static PyObject* empty_value;
static PyObject* error_type;
static PyObject* class_of;    /* identifier (str) -> the Object subclass of its class */
static PyObject* to_serial;   /* date or datetime -> days since 30 December 1899 (float); else TypeError */
static PyObject* from_serial; /* days (float) -> datetime */
static PyObject* value_name;  /* "value", the attribute of a Ref */

static int ready(void) {
  if (ref_type != NULL) return 1;
  PyErr_SetString(PyExc_RuntimeError, "_quillon.setup has not been called (import quillon, not _quillon)");
  return 0;
}

/* quillon.Error(number, description, source) for a failure of the library; the
 * library's error is released first. Always NULL. */
static PyObject* raise_error(quillon_error* err) {
  const char* description = err->description != NULL ? err->description : "";
  const char* source = err->source != NULL ? err->source : "";
  PyObject* d = PyUnicode_DecodeUTF8(description, (Py_ssize_t)strlen(description), "replace");
  PyObject* s = PyUnicode_DecodeUTF8(source, (Py_ssize_t)strlen(source), "replace");
  int number = err->number;
  quillon_error_clear(err);
  if (d != NULL && s != NULL) {
    PyObject* e = PyObject_CallFunction(error_type, "iOO", number, d, s);
    if (e != NULL) {
      PyErr_SetObject((PyObject*)Py_TYPE(e), e);
      Py_DECREF(e);
    }
  }
  Py_XDECREF(d);
  Py_XDECREF(s);
  return NULL;
}

/* TypeError "<needed>, not <type of o>"; always NULL. */
static PyObject* type_error(const char* needed, PyObject* o) {
  PyObject* name = PyObject_GetAttrString((PyObject*)Py_TYPE(o), "__name__");
  if (name != NULL) PyErr_Format(PyExc_TypeError, "%s, not %U", needed, name);
  Py_XDECREF(name);
  return NULL;
}

static int is_handle(PyObject* o) { return PyObject_TypeCheck(o, handle_type); }

static quillon_object* handle_of(PyObject* o) { return ((Handle*)o)->handle; }

static quillon_object* handle_argument(PyObject* o) {
  if (!is_handle(o)) {
    type_error("a quillon object is needed", o);
    return NULL;
  }
  return handle_of(o);
}

/* The Python object of a handle the caller owns, of its class's own subclass; the
 * handle is released when that fails. */
static PyObject* wrap(quillon_object* object) {
  PyObject* cls = NULL;
  PyObject* instance = NULL;
  PyObject* prog_id = PyUnicode_FromString(quillon_prog_id(object));
  if (prog_id != NULL) cls = PyObject_CallFunctionObjArgs(class_of, prog_id, NULL);
  if (cls != NULL) instance = PyObject_CallObject(cls, NULL);
  Py_XDECREF(prog_id);
  Py_XDECREF(cls);
  if (instance != NULL && (!is_handle(instance) || handle_of(instance) != NULL)) {
    PyErr_SetString(PyExc_TypeError, "the class of a quillon object must derive from quillon.Object");
    Py_CLEAR(instance);
  }
  if (instance == NULL) {
    quillon_release(object);
    return NULL;
  }
  ((Handle*)instance)->handle = object;
  return instance;
}

/* One argument, held for the call: `held` is the value passed (a Ref's value), `bytes`
 * the WTF-8 of a text that needs its own (or NULL); both are references this module
 * keeps until the call is over. */
typedef struct {
  PyObject* held;
  PyObject* bytes;
  int is_ref;
} Held;

/* Fills `out` (zeroed) from `value`; the texts and objects are borrowed by the library. */
static int to_variant(PyObject* value, quillon_variant* out, Held* h) {
  h->is_ref = PyObject_TypeCheck(value, (PyTypeObject*)ref_type);
  if (h->is_ref) {
    value = PyObject_GetAttr(value, value_name);
    if (value == NULL) return -1;
  } else {
    Py_INCREF(value);
  }
  h->held = value;
  if (PyUnicode_Check(value)) {
    char* data;
    Py_ssize_t n;
    /* The str's own UTF-8 (kept in it, no copy for ASCII), else, for a text with lone
     * surrogates, which UTF-8 refuses, their WTF-8 in a bytes object of our own. */
    data = (char*)PyUnicode_AsUTF8AndSize(value, &n);
    if (data == NULL) {
      PyErr_Clear();
      h->bytes = PyUnicode_AsEncodedString(value, "utf-8", "surrogatepass");
      if (h->bytes == NULL || PyBytes_AsStringAndSize(h->bytes, &data, &n) < 0) return -1;
    }
    if (n > INT32_MAX) {
      PyErr_SetString(PyExc_OverflowError, "a text too long for quillon");
      return -1;
    }
    out->type = QUILLON_STRING;
    out->length = (int32_t)n;
    out->value.text = data;
  } else if (value == empty_value) {
    /* the variant is empty already */
  } else if (value == Py_None) {
    out->type = QUILLON_NULL;
  } else if (value == Py_True || value == Py_False) {
    out->type = QUILLON_BOOLEAN;
    out->value.integer = value == Py_True ? -1 : 0;
  } else if (PyLong_Check(value)) {
    int overflow;
    long long n = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (n == -1 && PyErr_Occurred()) return -1;
    if (!overflow && n >= INT32_MIN && n <= INT32_MAX) {
      out->type = QUILLON_LONG;
      out->value.integer = n;
    } else {
      double real = PyLong_AsDouble(value);
      if (real == -1.0 && PyErr_Occurred()) return -1;
      out->type = QUILLON_DOUBLE;
      out->value.real = real;
    }
  } else if (PyFloat_Check(value)) {
    out->type = QUILLON_DOUBLE;
    out->value.real = PyFloat_AsDouble(value);
  } else if (is_handle(value)) {
    out->type = QUILLON_OBJECT;
    out->value.object = handle_of(value);
  } else {
    PyObject* days = PyObject_CallFunctionObjArgs(to_serial, value, NULL);
    if (days == NULL) return -1;
    double real = PyFloat_AsDouble(days);
    Py_DECREF(days);
    if (real == -1.0 && PyErr_Occurred()) return -1;
    out->type = QUILLON_DATE;
    out->value.real = real;
  }
  return 0;
}

/* The Python value of a variant, made without running Python code; NULL with
 * *needs_python set for objects and dates (from_variant_python). */
static PyObject* from_variant_plain(const quillon_variant* v, int* needs_python) {
  *needs_python = 0;
  switch (v->type) {
    case QUILLON_STRING:
      if (v->length == 0 || v->value.text == NULL) return PyUnicode_FromStringAndSize("", 0);
      return PyUnicode_DecodeUTF8(v->value.text, v->length, "surrogatepass");
    case QUILLON_EMPTY: Py_INCREF(empty_value); return empty_value;
    case QUILLON_NULL: Py_RETURN_NONE;
    case QUILLON_LONG:
    case QUILLON_INTEGER:
    case QUILLON_BYTE: return PyLong_FromLongLong(v->value.integer);
    case QUILLON_BOOLEAN:
      if (v->value.integer == -1) Py_RETURN_TRUE;
      if (v->value.integer == 0) Py_RETURN_FALSE;
      return PyLong_FromLongLong(v->value.integer);
    case QUILLON_DOUBLE: return PyFloat_FromDouble(v->value.real);
    case QUILLON_DATE:
    case QUILLON_OBJECT: *needs_python = 1; return NULL;
    default: return PyErr_Format(PyExc_TypeError, "quillon returned an unknown variant type %d", (int)v->type);
  }
}

/* A date or an object (a new reference the result takes over; None for Nothing). */
static PyObject* from_variant_python(const quillon_variant* v) {
  if (v->type == QUILLON_OBJECT) {
    if (v->value.object == NULL) Py_RETURN_NONE;
    return wrap(v->value.object);
  }
  PyObject* days = PyFloat_FromDouble(v->value.real);
  if (days == NULL) return NULL;
  PyObject* date = PyObject_CallFunctionObjArgs(from_serial, days, NULL);
  Py_DECREF(days);
  return date;
}

/* Whether `v` holds an object the library handed back, which this module then owns
 * (an argument the member left alone still holds the caller's own handle). */
static int owns_object(const quillon_variant* v, const Held* h) {
  if (v->type != QUILLON_OBJECT || v->value.object == NULL) return 0;
  return h == NULL || !is_handle(h->held) || v->value.object != handle_of(h->held);
}

/* After the call: the values of the Refs' arguments and of the result (`n`) in
 * `values`, NULL where none is wanted. The texts handed back live in this thread's
 * store only until its next call, which the Python code that objects and dates need
 * could make: every text is read first. Objects nobody takes are released. */
static int take_values(quillon_variant* variants, const Held* held, Py_ssize_t n, int status, PyObject** values) {
  int failed = 0;
  for (int pass = 0; pass < 2 && !failed; ++pass) {
    for (Py_ssize_t i = 0; i <= n && !failed; ++i) {
      quillon_variant* v = &variants[i];
      const Held* h = i < n ? &held[i] : NULL;
      if (!(h != NULL ? h->is_ref : status == 0) || values[i] != NULL) continue;
      if (h != NULL && v->type == QUILLON_OBJECT && v->value.object != NULL && !owns_object(v, h)) {
        Py_INCREF(h->held); /* still the caller's own object */
        values[i] = h->held;
      } else if (pass == 0) {
        int needs_python;
        values[i] = from_variant_plain(v, &needs_python);
        failed = values[i] == NULL && !needs_python;
      } else {
        quillon_variant taken = *v;
        v->type = QUILLON_EMPTY; /* an object passes to its Python object, or is released */
        values[i] = from_variant_python(&taken);
        failed = values[i] == NULL;
      }
    }
  }
  for (Py_ssize_t i = 0; i <= n; ++i) {
    if (owns_object(&variants[i], i < n ? &held[i] : NULL)) quillon_release(variants[i].value.object);
  }
  return failed ? -1 : 0;
}

/* Calls member `id` of `target` with the arguments args[first:] (a tuple). A failure
 * of the library numbered `unraised` (0: none) gives NULL with no exception set. */
static PyObject* call_member(PyObject* target, int32_t id, int kind, PyObject* args, Py_ssize_t first,
                             int32_t unraised) {
  if (!ready()) return NULL;
  quillon_object* object = handle_argument(target);
  if (object == NULL && PyErr_Occurred()) return NULL;
  Py_ssize_t n = PyTuple_Size(args) - first;
  if (n > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "too many arguments for quillon");
    return NULL;
  }

  /* n arguments and the result after them, their held values and converted values. */
  quillon_variant stack_variants[STACK_ARGUMENTS + 1];
  Held stack_held[STACK_ARGUMENTS];
  PyObject* stack_values[STACK_ARGUMENTS + 1];
  quillon_variant* variants = stack_variants;
  Held* held = stack_held;
  PyObject** values = stack_values;
  void* block = NULL;
  if (n > STACK_ARGUMENTS) {
    block = PyMem_Calloc((size_t)n + 1, sizeof(quillon_variant) + sizeof(Held) + sizeof(PyObject*));
    if (block == NULL) return PyErr_NoMemory();
    variants = (quillon_variant*)block;
    values = (PyObject**)(variants + n + 1);
    held = (Held*)(values + n + 1);
  } else {
    memset(stack_variants, 0, sizeof(quillon_variant) * ((size_t)n + 1));
    memset(stack_held, 0, sizeof(Held) * (size_t)n);
    memset(stack_values, 0, sizeof(PyObject*) * ((size_t)n + 1));
  }

  PyObject* value = NULL;
  Py_ssize_t filled = 0;
  while (filled < n && to_variant(PyTuple_GetItem(args, first + filled), &variants[filled], &held[filled]) == 0) {
    ++filled;
  }
  if (filled == n) {
    /* The caller holds `target` and `args`, and `held` every value passed, until this returns. */
    quillon_error err = {0, NULL, NULL};
    PyThreadState* state = PyEval_SaveThread();
    int status = quillon_invoke_id_borrowed(object, id, kind, variants, (int32_t)n, &variants[n], &err);
    PyEval_RestoreThread(state);
    int failed = take_values(variants, held, n, status, values);
    for (Py_ssize_t i = 0; i < n && !failed; ++i) {
      if (values[i] != NULL && values[i] != held[i].held) {
        failed = PyObject_SetAttr(PyTuple_GetItem(args, first + i), value_name, values[i]) < 0;
      }
    }
    if (status != 0) {
      if (failed || (unraised != 0 && err.number == unraised)) {
        quillon_error_clear(&err); /* a write-back's exception stands */
      } else {
        raise_error(&err);
      }
    } else if (!failed) {
      value = values[n];
      values[n] = NULL;
    }
  }

  for (Py_ssize_t i = 0; i <= n; ++i) Py_XDECREF(values[i]);
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_XDECREF(held[i].held);
    Py_XDECREF(held[i].bytes);
  }
  PyMem_Free(block);
  return value;
}

/* A 32-bit number from a Python int; -1 with an exception set when it is none. */
static int int32_argument(PyObject* number, int32_t* out) {
  long n = PyLong_AsLong(number);
  if (n == -1 && PyErr_Occurred()) return -1;
  if (n < INT32_MIN || n > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "a member identifier and kind are 32-bit numbers");
    return -1;
  }
  *out = (int32_t)n;
  return 0;
}

/* invoke(object, member_id, kind, args): one call of a member by identifier. */
static PyObject* invoke(PyObject* module, PyObject* const* call, Py_ssize_t count) {
  (void)module;
  int32_t member_id, member_kind;
  if (count != 4) {
    PyErr_SetString(PyExc_TypeError, "invoke(object, member_id, kind, args) takes 4 arguments");
    return NULL;
  }
  if (int32_argument(call[1], &member_id) < 0 || int32_argument(call[2], &member_kind) < 0) return NULL;
  if (!PyTuple_Check(call[3])) return type_error("the arguments must be a tuple", call[3]);
  return call_member(call[0], member_id, member_kind, call[3], 0, 0);
}

/* Member(member_id, kind[, object]): a member to call, bound to an object or, as a
 * class's attribute, bound on access (called unbound, its object comes first). */
typedef struct {
  PyObject ob_base;
  int32_t id;
  int32_t kind;
  PyObject* target; /* NULL when unbound */
} Member;

static PyTypeObject* member_type;

static PyObject* new_member(int32_t id, int32_t kind, PyObject* target) {
  Member* m = (Member*)PyType_GenericAlloc(member_type, 0);
  if (m == NULL) return NULL;
  m->id = id;
  m->kind = kind;
  Py_XINCREF(target);
  m->target = target;
  return (PyObject*)m;
}

static PyObject* member_new(PyTypeObject* type, PyObject* call, PyObject* keywords) {
  (void)type;
  PyObject *id, *kind, *target = NULL;
  int32_t member_id, member_kind;
  if (keywords != NULL && PyDict_Size(keywords) != 0) {
    PyErr_SetString(PyExc_TypeError, "Member takes no keyword arguments");
    return NULL;
  }
  if (!PyArg_UnpackTuple(call, "Member", 2, 3, &id, &kind, &target)) return NULL;
  if (int32_argument(id, &member_id) < 0 || int32_argument(kind, &member_kind) < 0) return NULL;
  if (target != NULL && !is_handle(target)) return type_error("a Member binds to a quillon object", target);
  return new_member(member_id, member_kind, target);
}

static PyObject* member_call(PyObject* self, PyObject* args, PyObject* keywords) {
  Member* m = (Member*)self;
  if (keywords != NULL && PyDict_Size(keywords) != 0) {
    PyErr_SetString(PyExc_TypeError, "a quillon member takes no keyword arguments");
    return NULL;
  }
  if (m->target != NULL) return call_member(m->target, m->id, m->kind, args, 0, 0);
  if (PyTuple_Size(args) < 1) {
    PyErr_SetString(PyExc_TypeError, "an unbound quillon member needs its object first");
    return NULL;
  }
  return call_member(PyTuple_GetItem(args, 0), m->id, m->kind, args, 1, 0);
}

static PyObject* member_get(PyObject* self, PyObject* object, PyObject* type) {
  (void)type;
  Member* m = (Member*)self;
  if (object == NULL || object == Py_None || m->target != NULL) {
    Py_INCREF(self);
    return self;
  }
  return new_member(m->id, m->kind, object);
}

static void member_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_CLEAR(((Member*)self)->target);
  freefunc free_object = (freefunc)PyType_GetSlot(type, Py_tp_free);
  free_object(self);
  Py_DECREF(type);
}

/* Property(member_id): a property with a get and no method. Reading the attribute gets
 * it; one that needs an index (the library says argument not optional, 449) gives the
 * bound get to call with it. */
#define ARGUMENT_NOT_OPTIONAL 449

typedef struct {
  PyObject ob_base;
  int32_t id;
} Property;

static PyTypeObject* property_type;
static PyObject* empty_tuple;

static PyObject* property_new(PyTypeObject* type, PyObject* call, PyObject* keywords) {
  PyObject* id;
  int32_t member_id;
  if (keywords != NULL && PyDict_Size(keywords) != 0) {
    PyErr_SetString(PyExc_TypeError, "Property takes no keyword arguments");
    return NULL;
  }
  if (!PyArg_UnpackTuple(call, "Property", 1, 1, &id) || int32_argument(id, &member_id) < 0) return NULL;
  Property* p = (Property*)PyType_GenericAlloc(type, 0);
  if (p != NULL) p->id = member_id;
  return (PyObject*)p;
}

static PyObject* property_get(PyObject* self, PyObject* object, PyObject* type) {
  (void)type;
  if (object == NULL || object == Py_None) {
    Py_INCREF(self);
    return self;
  }
  int32_t id = ((Property*)self)->id;
  PyObject* value = call_member(object, id, QUILLON_PROPERTY_GET, empty_tuple, 0, ARGUMENT_NOT_OPTIONAL);
  if (value != NULL || PyErr_Occurred()) return value;
  return new_member(id, QUILLON_PROPERTY_GET, object);
}

static void plain_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  freefunc free_object = (freefunc)PyType_GetSlot(type, Py_tp_free);
  free_object(self);
  Py_DECREF(type);
}

/* The UTF-8 of a str argument (a new bytes object), or NULL with TypeError. */
static PyObject* utf8_argument(PyObject* text, const char* what) {
  if (!PyUnicode_Check(text)) return type_error(what, text);
  return PyUnicode_AsUTF8String(text);
}

/* create(prog_id): a new object of the class the identifier names. */
static PyObject* create(PyObject* module, PyObject* prog_id) {
  (void)module;
  if (!ready()) return NULL;
  PyObject* name = utf8_argument(prog_id, "a programmatic identifier must be a str");
  if (name == NULL) return NULL;
  quillon_object* object = NULL;
  quillon_error err = {0, NULL, NULL};
  PyThreadState* state = PyEval_SaveThread();
  int status = quillon_create(PyBytes_AsString(name), &object, &err);
  PyEval_RestoreThread(state);
  Py_DECREF(name);
  if (status != 0) return raise_error(&err);
  if (object == NULL) Py_RETURN_NONE;
  return wrap(object);
}

/* member(object, name): (identifier, kinds) of a member of the object's class. */
static PyObject* member(PyObject* module, PyObject* call) {
  (void)module;
  PyObject* target;
  PyObject* text;
  if (!ready() || !PyArg_ParseTuple(call, "OO:member", &target, &text)) return NULL;
  quillon_object* object = handle_argument(target);
  if (object == NULL && PyErr_Occurred()) return NULL;
  PyObject* name = utf8_argument(text, "a member name must be a str");
  if (name == NULL) return NULL;
  int32_t id = 0;
  quillon_error err = {0, NULL, NULL};
  if (quillon_member_id(object, PyBytes_AsString(name), &id, &err) != 0) {
    Py_DECREF(name);
    return raise_error(&err);
  }
  int kinds = quillon_member_kinds(object, PyBytes_AsString(name));
  Py_DECREF(name);
  return Py_BuildValue("(ii)", (int)id, kinds);
}

/* prog_id(object): the identifier of the object's class ("quillon.address"). */
static PyObject* prog_id(PyObject* module, PyObject* target) {
  (void)module;
  quillon_object* object = handle_argument(target);
  if (object == NULL && PyErr_Occurred()) return NULL;
  return PyUnicode_FromString(quillon_prog_id(object));
}

/* special_members(prog_id): (default member, enumeration member) of a class, each a str
 * or None. */
static PyObject* special_members(PyObject* module, PyObject* text) {
  (void)module;
  PyObject* name = utf8_argument(text, "a class identifier must be a str");
  if (name == NULL) return NULL;
  const char* id = PyBytes_AsString(name);
  const char* found[2] = {quillon_class_special_member(id, QUILLON_DEFAULT_MEMBER),
                          quillon_class_special_member(id, QUILLON_ENUMERATION_MEMBER)};
  Py_DECREF(name);
  return Py_BuildValue("(zz)", found[0], found[1]);
}

/* set_locale(name): the host regional settings (en-GB, en-US, ...). */
static PyObject* set_locale(PyObject* module, PyObject* text) {
  (void)module;
  PyObject* name = utf8_argument(text, "a locale name must be a str");
  if (name == NULL) return NULL;
  quillon_set_locale(PyBytes_AsString(name));
  Py_DECREF(name);
  Py_RETURN_NONE;
}

static PyObject* version(PyObject* module, PyObject* unused) {
  (void)module;
  (void)unused;
  return PyUnicode_FromString(quillon_version());
}

/* library(): the path of the libquillon this module was loaded with. */
static PyObject* library(PyObject* module, PyObject* unused) {
  (void)module;
  (void)unused;
  Dl_info info;
  if (dladdr((void*)&quillon_version, &info) == 0 || info.dli_fname == NULL) Py_RETURN_NONE;
  return PyUnicode_DecodeFSDefault(info.dli_fname);
}

/* setup(Ref, Empty, Error, class_of, to_serial, from_serial): quillon.py's own types. */
static PyObject* setup(PyObject* module, PyObject* call) {
  (void)module;
  PyObject *ref, *empty, *error, *cls, *to, *from;
  if (!PyArg_ParseTuple(call, "OOOOOO:setup", &ref, &empty, &error, &cls, &to, &from)) return NULL;
  if (!PyType_Check(ref) || !PyType_Check(error) || !PyObject_IsSubclass(error, PyExc_Exception)) {
    PyErr_SetString(PyExc_TypeError, "setup needs the Ref type and an exception type");
    return NULL;
  }
  if (!PyCallable_Check(cls) || !PyCallable_Check(to) || !PyCallable_Check(from)) {
    PyErr_SetString(PyExc_TypeError, "setup needs three callables");
    return NULL;
  }
  PyObject** slots[] = {&ref_type, &empty_value, &error_type, &class_of, &to_serial, &from_serial};
  PyObject* given[] = {ref, empty, error, cls, to, from};
  for (size_t i = 0; i < sizeof given / sizeof given[0]; ++i) {
    PyObject* old = *slots[i];
    Py_INCREF(given[i]);
    *slots[i] = given[i];
    Py_XDECREF(old);
  }
  Py_RETURN_NONE;
}

static void handle_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  quillon_object* object = handle_of(self);
  ((Handle*)self)->handle = NULL;
  if (object != NULL) quillon_release(object);
  freefunc free_object = (freefunc)PyType_GetSlot(type, Py_tp_free);
  free_object(self);
  Py_DECREF(type);
}

static PyType_Slot handle_slots[] = {
    {Py_tp_dealloc, (void*)handle_dealloc},
    {Py_tp_doc, (void*)"A reference to an object of the library, released when the Python object goes."},
    {0, NULL},
};

static PyType_Slot member_slots[] = {
    {Py_tp_new, (void*)member_new},
    {Py_tp_call, (void*)member_call},
    {Py_tp_descr_get, (void*)member_get},
    {Py_tp_dealloc, (void*)member_dealloc},
    {Py_tp_doc, (void*)"Member(member_id, kind[, object]): a member of a quillon object to call."},
    {0, NULL},
};

static PyType_Slot property_slots[] = {
    {Py_tp_new, (void*)property_new},
    {Py_tp_descr_get, (void*)property_get},
    {Py_tp_dealloc, (void*)plain_dealloc},
    {Py_tp_doc, (void*)"Property(member_id): a get-only property of a quillon object's class."},
    {0, NULL},
};

static PyType_Spec type_shapes[] = {
    {"_quillon.Handle", sizeof(Handle), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, handle_slots},
    {"_quillon.Member", sizeof(Member), 0, Py_TPFLAGS_DEFAULT, member_slots},
    {"_quillon.Property", sizeof(Property), 0, Py_TPFLAGS_DEFAULT, property_slots},
};

static PyMethodDef methods[] = {
    {"setup", setup, METH_VARARGS, "setup(Ref, Empty, Error, class_of, to_serial, from_serial)"},
    {"invoke", (PyCFunction)(void (*)(void))invoke, METH_FASTCALL,
     "invoke(object, member_id, kind, args): calls a member by identifier"},
    {"create", create, METH_O, "create(prog_id): a new object of the class the identifier names"},
    {"member", member, METH_VARARGS, "member(object, name): (identifier, kinds) of a member"},
    {"prog_id", prog_id, METH_O, "prog_id(object): the identifier of the object's class"},
    {"special_members", special_members, METH_O,
     "special_members(prog_id): (default member, enumeration member) of a class, or None for each"},
    {"set_locale", set_locale, METH_O, "set_locale(name): the host regional settings"},
    {"version", version, METH_NOARGS, "version(): the library's version"},
    {"library", library, METH_NOARGS, "library(): the path of the library this module uses"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_quillon", "The compiled call path of quillon.py.", -1, methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__quillon(void) {
  PyTypeObject** types[] = {&handle_type, &member_type, &property_type};
  if (value_name == NULL) value_name = PyUnicode_InternFromString("value");
  if (empty_tuple == NULL) empty_tuple = PyTuple_New(0);
  if (value_name == NULL || empty_tuple == NULL) return NULL;
  PyObject* module = PyModule_Create(&module_def);
  if (module == NULL) return NULL;
  for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
    if (*types[i] == NULL) *types[i] = (PyTypeObject*)PyType_FromSpec(&type_shapes[i]);
    if (*types[i] == NULL) goto failed;
    const char* name = strchr(type_shapes[i].name, '.') + 1;
    Py_INCREF(*types[i]);
    if (PyModule_AddObject(module, name, (PyObject*)*types[i]) < 0) {
      Py_DECREF(*types[i]);
      goto failed;
    }
  }
  return module;
failed:
  Py_DECREF(module);
  return NULL;
}
