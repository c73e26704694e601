-- quillon on PostgreSQL: tables, indexes and the engine helpers.
--
-- The tables are those of the embedded database, column for column in the same
-- order. Names are lower case and unquoted: the library writes them in mixed case
-- (Report_REF) and PostgreSQL folds them. Types follow the site's SQL Server
-- database: identity keys are integer identity columns, int integer, smallint and
-- tinyint smallint, bit boolean, datetime timestamp(3), decimal numeric, float
-- double precision. Text columns are citext, so comparisons, LIKE and the indexes
-- ignore letter case as the server's collation does (labels, codes and settings
-- are found whatever their letter case); each keeps its declared length as a
-- check named <table>_<column>_length, which quillon_columns reads back.
-- Owner and lookup columns are plain integers: no foreign key is enforced,
-- link rows and lookups may point at rows that were removed.
-- Every statement can be run again on an existing database.

-- ---------------------------------------------------------------------------
-- Engine helpers
-- ---------------------------------------------------------------------------

-- Case-insensitive text (a trusted extension: the database owner may create it).
CREATE EXTENSION IF NOT EXISTS citext;

-- The server's local clock, read anew on every call (within a transaction too), to the millisecond.
CREATE OR REPLACE FUNCTION getdate() RETURNS timestamp(3)
    LANGUAGE sql VOLATILE
    AS $$ SELECT clock_timestamp()::timestamp(3) $$;

-- CONVERT(varchar(n), value, 106) as the server writes it: a date as "dd Mon yyyy" (English
-- month names, whatever the server's locale); a text in the ISO form a date is kept in is
-- read as that date, any other text stays as it is.
CREATE OR REPLACE FUNCTION quillon_date_style_106(value timestamp) RETURNS text
    LANGUAGE sql IMMUTABLE STRICT
    AS $$ SELECT to_char(value, 'DD Mon YYYY') $$;

CREATE OR REPLACE FUNCTION quillon_date_style_106(value text) RETURNS text
    LANGUAGE plpgsql IMMUTABLE STRICT
    AS $$
BEGIN
    IF value ~ '^\d{4}-\d{2}-\d{2}([ T]\d{2}:\d{2}(:\d{2}(\.\d+)?)?)?$' THEN
        RETURN to_char(value::timestamp, 'DD Mon YYYY');
    END IF;
    RETURN value;
EXCEPTION WHEN datetime_field_overflow OR invalid_datetime_format THEN
    RETURN value;  -- shaped like a date but none (a 13th month)
END
$$;

-- information_schema.columns as the site's SQL Server shows it, read by the library in its
-- place: the columns of the current schema's tables and views, schema 'dbo', table and
-- column names compared without regard to case, SQL Server's type names. A citext column is
-- a varchar whose length is its length check (-1, varchar(max), without one).
CREATE OR REPLACE VIEW quillon_columns AS
SELECT current_database()::text AS table_catalog,
       'dbo'::text AS table_schema,
       c.relname::citext AS table_name,
       a.attname::citext AS column_name,
       a.attnum::integer AS ordinal_position,
       pg_get_expr(d.adbin, d.adrelid) AS column_default,
       CASE WHEN a.attnotnull THEN 'NO' ELSE 'YES' END::text AS is_nullable,
       s.data_type,
       s.character_maximum_length,
       s.numeric_precision,
       s.numeric_scale
  FROM pg_class c
  JOIN pg_namespace n ON n.oid = c.relnamespace
  JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
  JOIN pg_type t ON t.oid = a.atttypid
  LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
 CROSS JOIN LATERAL (
       SELECT CASE t.typname
                  WHEN 'int4' THEN 'int'
                  WHEN 'int2' THEN 'smallint'
                  WHEN 'int8' THEN 'bigint'
                  WHEN 'bool' THEN 'bit'
                  WHEN 'timestamp' THEN 'datetime'
                  WHEN 'numeric' THEN 'decimal'
                  WHEN 'float8' THEN 'float'
                  WHEN 'float4' THEN 'real'
                  WHEN 'citext' THEN 'varchar'
                  WHEN 'text' THEN 'varchar'
                  WHEN 'varchar' THEN 'varchar'
                  WHEN 'bpchar' THEN 'char'
                  ELSE t.typname::text
              END AS data_type,
              CASE
                  WHEN t.typname IN ('varchar', 'bpchar') THEN
                      CASE WHEN a.atttypmod > 4 THEN a.atttypmod - 4 ELSE -1 END
                  WHEN t.typname IN ('citext', 'text') THEN
                      coalesce((SELECT substring(pg_get_constraintdef(k.oid) FROM '<=\s*(\d+)\)*$')::integer
                                  FROM pg_constraint k
                                 WHERE k.conrelid = c.oid AND k.contype = 'c' AND k.conkey = ARRAY[a.attnum]
                                   AND pg_get_constraintdef(k.oid) LIKE 'CHECK ((char\_length(%'
                                 ORDER BY k.conname
                                 LIMIT 1),
                               -1)
              END AS character_maximum_length,
              CASE t.typname
                  WHEN 'int4' THEN 10
                  WHEN 'int2' THEN 5
                  WHEN 'int8' THEN 19
                  WHEN 'float8' THEN 53
                  WHEN 'float4' THEN 24
                  WHEN 'numeric' THEN CASE WHEN a.atttypmod >= 4 THEN ((a.atttypmod - 4) >> 16) & 65535 END
              END AS numeric_precision,
              CASE t.typname
                  WHEN 'int4' THEN 0
                  WHEN 'int2' THEN 0
                  WHEN 'int8' THEN 0
                  WHEN 'numeric' THEN CASE WHEN a.atttypmod >= 4 THEN (a.atttypmod - 4) & 65535 END
              END AS numeric_scale
       ) s
 WHERE n.nspname = current_schema()
   AND c.relkind IN ('r', 'p', 'v')
   AND c.relname <> 'quillon_columns';

-- Moves each identity column's sequence of the current schema past the highest reference
-- stored, so rows inserted with explicit references (the sample data, test fixtures) are not
-- handed out again. A sequence already past it is left alone: it never moves back.
CREATE OR REPLACE FUNCTION quillon_sync_identities() RETURNS void
    LANGUAGE plpgsql VOLATILE
    AS $$
DECLARE
    key_column record;
    highest bigint;
    next_value bigint;
BEGIN
    FOR key_column IN
        SELECT c.oid::regclass::text AS table_name, a.attname AS column_name,
               pg_get_serial_sequence(c.oid::regclass::text, a.attname) AS sequence_name
          FROM pg_class c
          JOIN pg_namespace n ON n.oid = c.relnamespace
          JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped
         WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p') AND a.attidentity <> ''
    LOOP
        EXECUTE format('SELECT max(%I) FROM %s', key_column.column_name, key_column.table_name) INTO highest;
        EXECUTE format('SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END FROM %s',
                       key_column.sequence_name) INTO next_value;
        IF highest >= next_value THEN
            PERFORM setval(key_column.sequence_name, highest);
        END IF;
    END LOOP;
END
$$;
