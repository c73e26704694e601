/*
 * quillon: the C interface through which pages create the library's classes and call
 * their members by name.
 *
 *   quillon_object *addr;
 *   quillon_error err = {0};
 *   if (quillon_create("quillon.address", &addr, &err) != 0) { ...; quillon_error_clear(&err); }
 *
 *   quillon_variant args[1], result;
 *   quillon_variant_init(&args[0]);
 *   quillon_variant_init(&result);
 *   quillon_variant_set_text(&args[0], "Provider=SQLite;Data Source=demo/members.db", -1);
 *   quillon_invoke(addr, "Connection", QUILLON_METHOD, args, 1, &result, &err);
 *   quillon_variant_clear(&args[0]);
 *   quillon_variant_clear(&result);
 *   quillon_release(addr);
 *
 * Texts are UTF-8 at this boundary. Every argument is passed by reference: after a
 * call, an argument the member changed holds its new value (the caller still owns it
 * and clears it). Member names and programmatic identifiers ignore letter case.
 *
 * Failures: functions return 0 on success and non-zero on failure, and then fill the
 * caller's quillon_error with the number, description and source of the failure.
 *
 * Threads: objects may be created on any thread and are used by one thread at a time.
 * The library keeps per-thread session state (connection string, switches,
 * dictionaries): the values a page sets on one thread are seen by every object that
 * thread uses afterwards.
 */
#ifndef QUILLON_QUILLON_H
#define QUILLON_QUILLON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUILLON_API __attribute__((visibility("default")))
#else
#define QUILLON_API
#endif

typedef struct quillon_object quillon_object;

/* Variant types: the runtime's own type codes. */
enum quillon_type {
  QUILLON_EMPTY = 0,
  QUILLON_NULL = 1,
  QUILLON_INTEGER = 2, /* 16-bit, in value.integer */
  QUILLON_LONG = 3,    /* 32-bit, in value.integer */
  QUILLON_DOUBLE = 5,  /* value.real */
  QUILLON_DATE = 7,    /* value.real: days since 30 December 1899, fraction = time */
  QUILLON_STRING = 8,  /* value.text: UTF-8, NUL-terminated, owned by the variant */
  QUILLON_OBJECT = 9,  /* value.object: a reference owned by the variant (may be NULL) */
  QUILLON_BOOLEAN = 11, /* value.integer: -1 True, 0 False (other numbers kept as given) */
  QUILLON_BYTE = 17     /* value.integer: 0..255 */
};

typedef struct quillon_variant {
  int32_t type; /* enum quillon_type */
  int32_t reserved;
  union {
    int64_t integer;
    double real;
    char *text;
    quillon_object *object;
  } value;
} quillon_variant;

typedef struct quillon_error {
  int32_t number;
  char *description; /* UTF-8, owned by the error */
  char *source;
} quillon_error;

enum quillon_member_kind { QUILLON_METHOD = 1, QUILLON_PROPERTY_GET = 2, QUILLON_PROPERTY_PUT = 4 };

/* Variants. Clear releases what the variant owns and leaves it empty. */
QUILLON_API void quillon_variant_init(quillon_variant *v);
QUILLON_API void quillon_variant_clear(quillon_variant *v);
/* Copies `length` bytes of UTF-8 (or up to the NUL when length is negative). */
QUILLON_API int quillon_variant_set_text(quillon_variant *v, const char *utf8, ptrdiff_t length);
/* Stores a new reference to `object` (NULL for Nothing). */
QUILLON_API void quillon_variant_set_object(quillon_variant *v, quillon_object *object);
QUILLON_API int quillon_variant_copy(quillon_variant *dest, const quillon_variant *src);

QUILLON_API void quillon_error_clear(quillon_error *e);

/* Objects. */
QUILLON_API int quillon_create(const char *prog_id, quillon_object **out, quillon_error *error);
QUILLON_API quillon_object *quillon_addref(quillon_object *object);
QUILLON_API void quillon_release(quillon_object *object);

/* Calls a member. `result` (may be NULL) receives the member's value; `args` are in/out. */
QUILLON_API int quillon_invoke(quillon_object *object, const char *member, int kind, quillon_variant *args,
                               int32_t arg_count, quillon_variant *result, quillon_error *error);

/* The kinds (enum quillon_member_kind bits) of a member of the object; 0 when it has none. */
QUILLON_API int quillon_member_kinds(quillon_object *object, const char *member);

/* The object's class name ("address") and identifier ("quillon.address"); static texts. */
QUILLON_API const char *quillon_class_name(quillon_object *object);
QUILLON_API const char *quillon_prog_id(quillon_object *object);

/* Per-thread session and process settings the command line and tests use. */
QUILLON_API void quillon_set_locale(const char *name);
/* The library's version text ("1.0.0"). */
QUILLON_API const char *quillon_version(void);

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_QUILLON_H */
