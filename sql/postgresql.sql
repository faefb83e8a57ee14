-- Sevanto tables and logins for PostgreSQL (provider "PostgreSQL", Data Source "host" or "host:port",
-- Initial Catalog = the database).
--
-- Run it as a superuser in the database that Sevanto uses, giving the two login passwords as psql variables (the
-- README's deployment section has the commands), for example:
--   createdb Sevanto
--   psql -X -d Sevanto -v depositor_password='...' -v admin_password='...' -f sql/postgresql.sql
-- Choose your own passwords: the script holds none. Without both variables it stops before it changes anything,
-- and the rest runs as one transaction, so a failure on the way leaves nothing behind.
-- Afterwards enter the same names and passwords on the console's settings page (enciphered in Sevanto.ini).
--
-- Names are quoted so that they keep their spelling; PostgreSQL would fold unquoted names to lower case.
-- "Date" and "DatePublished" hold local time without time zone, to the second.

\set ON_ERROR_STOP on
\if :{?depositor_password}
\else
\set depositor_password ''
\endif
\if :{?admin_password}
\else
\set admin_password ''
\endif
SELECT :'depositor_password' = '' OR :'admin_password' = '' AS sevanto_password_missing \gset
\if :sevanto_password_missing
DO $$ BEGIN RAISE EXCEPTION 'give both passwords: psql -v depositor_password=... -v admin_password=... (nothing was changed)'; END $$;
\endif

BEGIN;

-- One row per answer of a user to a published policy.
CREATE TABLE "Sevanto" (
    "Date"         timestamp(0) NOT NULL,
    "UserID"       varchar(20),
    "UserName"     varchar(50),
    "PolicyNumber" varchar(30),
    "Status"       char(1)                -- 'A' accepted, 'D' declined
);
CREATE INDEX "Sevanto_Date" ON "Sevanto" ("Date");

-- One row per publication of a policy.
CREATE TABLE "PublishedPolicies" (
    "DatePublished" timestamp(0) NOT NULL,
    "PolicyNumber"  varchar(30),
    "PolicyTitle"   varchar(100),
    "URL"           varchar(2048),
    "SequenceNum"   integer
);

-- The policy browser's login: it may only add responses.
CREATE ROLE "Sevanto_Depositor" LOGIN PASSWORD :'depositor_password';
GRANT INSERT ON "Sevanto" TO "Sevanto_Depositor";

-- The console's login: reads, publishes and edits both tables.
CREATE ROLE "Sevanto_Admin" LOGIN PASSWORD :'admin_password';
GRANT SELECT, INSERT, UPDATE, DELETE ON "Sevanto", "PublishedPolicies" TO "Sevanto_Admin";

COMMIT;
