-- Sevanto tables for SQLite, the embedded default engine (provider "SQLite", Data Source = the database file).
-- Create a database file with scripts/create-sqlite-db.sh, or: sqlite3 Sevanto.db < sql/sqlite.sql
--
-- SQLite has no logins: whoever can write the file can change the tables, so the file's permissions take the
-- place of the depositor and administrator logins of the server engines.
--
-- Date-times are kept as ISO 8601 text "yyyy-MM-dd hh:mm:ss" (local time), which sorts in time order.
-- The table names are the settings' defaults (DatabaseTable, DatabasePublishedPoliciesTable).

-- One row per answer of a user to a published policy.
CREATE TABLE IF NOT EXISTS "Sevanto" (
    "Date"         DATETIME    NOT NULL,
    "UserID"       VARCHAR(20),
    "UserName"     VARCHAR(50),
    "PolicyNumber" VARCHAR(30),
    "Status"       CHAR(1)               -- 'A' accepted, 'D' declined
);
CREATE INDEX IF NOT EXISTS "Sevanto_Date" ON "Sevanto" ("Date");

-- One row per publication of a policy.
CREATE TABLE IF NOT EXISTS "PublishedPolicies" (
    "DatePublished" DATETIME    NOT NULL,
    "PolicyNumber"  VARCHAR(30),
    "PolicyTitle"   VARCHAR(100),
    "URL"           VARCHAR(2048),
    "SequenceNum"   INTEGER
);
