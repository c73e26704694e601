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
 * Texts cross whole. A text variant holds `length` bytes of UTF-8 and a NUL after
 * them; a text may hold U+0000 itself, so its length, not the first NUL, ends it (a
 * caller filling a variant by hand may leave `length` 0: the text then ends at its
 * first NUL). The library's texts are UTF-16: a code unit that is half of no pair
 * (which the ciphers and splits can produce) is written as its own three-byte form
 * (WTF-8). quillon_variant_set_text16 and quillon_variant_get_text16 take and give
 * UTF-16 with its length, exactly as the library holds it.
 *
 * Every argument is passed by reference: after a call, an argument the member
 * changed holds its new value (the caller still owns it and clears it), also when
 * the call fails. Member names and programmatic identifiers ignore letter case.
 *
 * A member called often can be resolved once to its identifier and called by it,
 * which saves looking the name up on every call:
 *
 *   int32_t md5_id;
 *   quillon_member_id(md5, "md5", &md5_id, &err);
 *   quillon_invoke_id(md5, md5_id, QUILLON_METHOD, args, 1, &result, &err);
 *
 * An identifier names one member of one class and holds for the life of the process;
 * objects of other classes refuse it with error 438.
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
  QUILLON_INTEGER = 2,  /* 16-bit, in value.integer */
  QUILLON_LONG = 3,     /* 32-bit, in value.integer */
  QUILLON_DOUBLE = 5,   /* value.real */
  QUILLON_DATE = 7,     /* value.real: days since 30 December 1899, fraction = time; years 100 to 9999 */
  QUILLON_STRING = 8,   /* value.text: `length` bytes of UTF-8 and a NUL, owned by the variant */
  QUILLON_OBJECT = 9,   /* value.object: a reference owned by the variant (may be NULL) */
  QUILLON_BOOLEAN = 11, /* value.integer: -1 True, 0 False (other numbers kept as given) */
  QUILLON_BYTE = 17     /* value.integer: 0..255 */
};

typedef struct quillon_variant {
  int32_t type;   /* enum quillon_type */
  int32_t length; /* QUILLON_STRING: bytes of value.text, the NUL after them not counted (0: up to the first NUL) */
  union {
    int64_t integer;
    double real;
    char* text;
    quillon_object* object;
  } value;
} quillon_variant;

typedef struct quillon_error {
  int32_t number;
  char* description; /* UTF-8, owned by the error */
  char* source;
} quillon_error;

enum quillon_member_kind { QUILLON_METHOD = 1, QUILLON_PROPERTY_GET = 2, QUILLON_PROPERTY_PUT = 4 };

/* Variants. Clear releases what the variant owns and leaves it empty. */
QUILLON_API void quillon_variant_init(quillon_variant* v);
QUILLON_API void quillon_variant_clear(quillon_variant* v);
/* Copies `length` bytes of UTF-8 (or up to the NUL when length is negative). */
QUILLON_API int quillon_variant_set_text(quillon_variant* v, const char* utf8, ptrdiff_t length);
/* Copies `length` UTF-16 code units (or up to a 0 unit when length is negative). */
QUILLON_API int quillon_variant_set_text16(quillon_variant* v, const uint16_t* utf16, ptrdiff_t length);
/* A text variant's UTF-8 bytes; *length (may be NULL) receives their number. NULL for other types. */
QUILLON_API const char* quillon_variant_get_text(const quillon_variant* v, size_t* length);
/* Copies up to `capacity` UTF-16 code units of a text variant into `buffer` (may be NULL when
 * capacity is 0) and returns the text's whole length in code units; -1 for other types. */
QUILLON_API ptrdiff_t quillon_variant_get_text16(const quillon_variant* v, uint16_t* buffer, size_t capacity);
/* Stores a new reference to `object` (NULL for Nothing). */
QUILLON_API void quillon_variant_set_object(quillon_variant* v, quillon_object* object);
QUILLON_API int quillon_variant_copy(quillon_variant* dest, const quillon_variant* src);
/* The runtime's conversion of `src` to `type` (CStr, CInt, CLng, CByte, CDbl, CBool, CDate for
 * QUILLON_STRING, _INTEGER, _LONG, _BYTE, _DOUBLE, _BOOLEAN, _DATE) into `out` (what it held is
 * cleared): numbers and dates as texts of the regional settings, texts read as those settings
 * read them. Fails as the runtime does (13 Type mismatch, 94 Invalid use of Null, 6 Overflow;
 * 5 for a type it does not convert to);
 * `out` is then left as it was. `out` may be `src`. */
QUILLON_API int quillon_variant_convert(const quillon_variant* src, int32_t type, quillon_variant* out,
                                        quillon_error* error);

QUILLON_API void quillon_error_clear(quillon_error* e);

/* Objects. */
QUILLON_API int quillon_create(const char* prog_id, quillon_object** out, quillon_error* error);
QUILLON_API quillon_object* quillon_addref(quillon_object* object);
QUILLON_API void quillon_release(quillon_object* object);

/* Calls a member. `result` (may be NULL) receives the member's value; `args` are in/out, and
 * what the member wrote to them before a failure is there after it too. A date outside
 * the calendar or a number outside its type's range is error 6 (Overflow). */
QUILLON_API int quillon_invoke(quillon_object* object, const char* member, int kind, quillon_variant* args,
                               int32_t arg_count, quillon_variant* result, quillon_error* error);

/* The identifier of a member of the object's class, in *id (0 on failure). A member the
 * object does not have fails as quillon_invoke fails on it: error 438. */
QUILLON_API int quillon_member_id(quillon_object* object, const char* member, int32_t* id, quillon_error* error);

/* quillon_invoke by identifier. An identifier the object's class did not give is error 438. */
QUILLON_API int quillon_invoke_id(quillon_object* object, int32_t id, int kind, quillon_variant* args,
                                  int32_t arg_count, quillon_variant* result, quillon_error* error);

/* quillon_invoke_id for bindings that keep their own values and cross once per call. The
 * arguments' texts and objects are borrowed: the library reads them and never frees,
 * releases or changes what they point to. An argument the member wrote to is
 * overwritten without being cleared first; `result` is filled without being cleared.
 * The texts given back (in `result` and in the arguments written to) belong to the
 * calling thread's store and stay readable until that thread's next call of this
 * function; do not clear or free them. Objects given back are new references the
 * caller releases. Failures fill `error` as usual (quillon_error_clear releases it). */
QUILLON_API int quillon_invoke_id_borrowed(quillon_object* object, int32_t id, int kind, quillon_variant* args,
                                           int32_t arg_count, quillon_variant* result, quillon_error* error);

/* The kinds (enum quillon_member_kind bits) of a member of the object; 0 when it has none. */
QUILLON_API int quillon_member_kinds(quillon_object* object, const char* member);

/* The object's class name ("address") and identifier ("quillon.address"); static texts. */
QUILLON_API const char* quillon_class_name(quillon_object* object);
QUILLON_API const char* quillon_prog_id(quillon_object* object);

/* The classes, for tools that list them: the identifier of the class at `index` (0 up,
 * in registration order; a static text), NULL past the last. *flags (may be NULL) receives
 * QUILLON_CLASS_CREATABLE when pages can create it and QUILLON_CLASS_ENUMERATION for an
 * enumeration. */
enum quillon_class_flags { QUILLON_CLASS_CREATABLE = 1, QUILLON_CLASS_ENUMERATION = 2 };
QUILLON_API const char* quillon_class_at(int32_t index, int* flags);
/* The member at `index` of the class `prog_id` (a static text), NULL past the last: its kinds
 * (enum quillon_member_kind bits) in *kinds; for an enumeration its value in *value (either
 * may be NULL). */
QUILLON_API const char* quillon_class_member_at(const char* prog_id, int32_t index, int* kinds, int32_t* value);
/* The name of a class's default member (what obj[key] calls in a script) or of its standard
 * enumeration member (a property giving an enumerator, whose Next hands out the items and
 * then Empty): a static text, NULL when the class has none. */
enum quillon_special_member { QUILLON_DEFAULT_MEMBER = 1, QUILLON_ENUMERATION_MEMBER = 2 };
QUILLON_API const char* quillon_class_special_member(const char* prog_id, int which);

/* A page's own statements beside the classes': lists, searches, its own rows. They go through
 * the pool and the translation the classes' statements go through, so a page runs unchanged on
 * every database: SQL in SQL Server's dialect with `?` markers, the values bound in order
 * (never written into the text). `connection_string` NULL or "" is the calling thread's
 * current one; a statement of the thread's open transaction's string joins it. The rows are
 * the first result that has columns (none for a statement without); they are read forward
 * once and stay readable after the connection goes back to the pool. */
typedef struct quillon_rows quillon_rows;
QUILLON_API int quillon_query(const char* connection_string, const char* sql, const quillon_variant* params,
                              int32_t param_count, quillon_rows** rows, quillon_error* error);
/* Moves to the next row (the first, on the first call): 1 on a row, 0 past the last, -1 on a
 * failure (error filled). */
QUILLON_API int quillon_rows_next(quillon_rows* rows, quillon_error* error);
QUILLON_API int32_t quillon_rows_column_count(const quillon_rows* rows);
/* A column's name as the statement gives it (UTF-8, owned by the rows); NULL for no such column. */
QUILLON_API const char* quillon_rows_column_name(const quillon_rows* rows, int32_t column);
/* The current row's value of a column (Null for a database NULL) into `value`. */
QUILLON_API int quillon_rows_value(const quillon_rows* rows, int32_t column, quillon_variant* value,
                                   quillon_error* error);
QUILLON_API void quillon_rows_close(quillon_rows* rows);

/* Groups a page's calls on the calling thread into one transaction: the classes' own writes
 * and quillon_query on `connection_string` (NULL or "": the thread's current one) join it
 * until it ends; commit makes everything permanent, rollback undoes everything (so does the
 * thread's end). One transaction per thread at a time: a second begin is error 5. */
QUILLON_API int quillon_transaction_begin(const char* connection_string, quillon_error* error);
QUILLON_API int quillon_transaction_commit(quillon_error* error);
QUILLON_API int quillon_transaction_rollback(quillon_error* error);

/* Creates a database with the library's schema and procedures: an embedded one at a path (or
 * "Provider=SQLite;Data Source=PATH"), or the PostgreSQL database a "Provider=PostgreSQL;..."
 * string names (made on the server when missing). QUILLON_DATABASE_SAMPLE adds the demo data;
 * QUILLON_DATABASE_REPLACE replaces what is there (an embedded file must then be a file; a
 * PostgreSQL database is dropped and made again). Any other connection string is error 5;
 * an existing file without QUILLON_DATABASE_REPLACE is error 58 (file already exists). */
enum quillon_database_flags { QUILLON_DATABASE_SAMPLE = 1, QUILLON_DATABASE_REPLACE = 2 };
QUILLON_API int quillon_database_create(const char* target, int flags, quillon_error* error);

/* `text` (a message, or a connection string itself) with every password of
 * `connection_string` taken out, as the library shows them, into `out` (a text variant). */
QUILLON_API int quillon_hide_passwords(const char* text, const char* connection_string, quillon_variant* out);

/* Per-thread session and process settings the command line and tests use. */
QUILLON_API void quillon_set_locale(const char* name);
/* The library's version text ("1.0.0"). */
QUILLON_API const char* quillon_version(void);

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_QUILLON_H */
