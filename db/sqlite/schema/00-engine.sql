-- quillon embedded database: tables and indexes.
--
-- Columns are declared with SQL Server type names so that the library's
-- information_schema.columns view reports the same data types the server
-- would. Identity keys are INTEGER PRIMARY KEY AUTOINCREMENT (the rowid), which
-- that view reports as int. Dates are datetime columns holding ISO-8601 text
-- ('YYYY-MM-DD HH:MM:SS[.fff]'), so they compare with getdate() as text.
-- Text columns use COLLATE quillon_ci, matching the case-insensitive collation
-- the site's SQL Server database runs with (labels, codes and settings are
-- found whatever their letter case).
-- Owner and lookup columns are plain integers: no foreign key is enforced,
-- link rows and lookups may point at rows that were removed.
-- Every statement can be run again on an existing database.

-- ---------------------------------------------------------------------------
-- Stored procedures of the embedded database
-- ---------------------------------------------------------------------------

-- Bodies of the report procedures, installed from the files of db/sqlite/procedures and run by name with @Parameters.
CREATE TABLE IF NOT EXISTS sql_procedure (
    sql_procedure_ref   INTEGER PRIMARY KEY AUTOINCREMENT,
    procedure_name      varchar(128) COLLATE quillon_ci NOT NULL,
    procedure_body      varchar(8000) COLLATE quillon_ci
);
CREATE UNIQUE INDEX IF NOT EXISTS ux_sql_procedure_name ON sql_procedure (procedure_name);
