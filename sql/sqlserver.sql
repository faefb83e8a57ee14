-- Sevanto database, tables and logins for Microsoft SQL Server (providers SQLOLEDB, SQLNCLI..., MSOLEDBSQL...;
-- reached from Linux through FreeTDS; Data Source "host", "host,port" or "host\instance").
--
-- Run it with sqlcmd as a server administrator, giving the two login passwords as sqlcmd variables, for example:
--   sqlcmd -S server -i sql/sqlserver.sql -v DepositorPassword="..." AdminPassword="..."
-- Choose your own passwords (a single quote in one must be doubled): the script holds none. Without both variables
-- it stops before it changes anything; the tables and logins are made in one transaction, so a failure on the way
-- leaves none of them behind (the database itself is made first, when it is missing: CREATE DATABASE cannot run in
-- a transaction). Afterwards enter the same names and passwords on the console's settings page.
:on error exit

-- Both variables are used here first: sqlcmd stops on an undefined one, and this batch on an empty one.
IF N'$(DepositorPassword)' = N'' OR N'$(AdminPassword)' = N''
    RAISERROR(N'Give both passwords: -v DepositorPassword="..." AdminPassword="..." (nothing was changed)', 16, 1);
GO

IF DB_ID(N'Sevanto') IS NULL
    CREATE DATABASE [Sevanto];
GO
USE [Sevanto];
GO

-- From here to the end one transaction: an error ends sqlcmd, and the open transaction is rolled back.
SET XACT_ABORT ON;
BEGIN TRANSACTION;

-- One row per answer of a user to a published policy.
CREATE TABLE [dbo].[Sevanto] (
    [Date]         datetime     NOT NULL,
    [UserID]       nvarchar(20) NULL,
    [UserName]     nvarchar(50) NULL,
    [PolicyNumber] nvarchar(30) NULL,
    [Status]       nchar(1)     NULL     -- 'A' accepted, 'D' declined
);
CREATE INDEX [Sevanto_Date] ON [dbo].[Sevanto] ([Date]);

-- One row per publication of a policy.
CREATE TABLE [dbo].[PublishedPolicies] (
    [DatePublished] datetime       NOT NULL,
    [PolicyNumber]  nvarchar(30)   NULL,
    [PolicyTitle]   nvarchar(100)  NULL,
    [URL]           nvarchar(2048) NULL,
    [SequenceNum]   int            NULL
);
GO

-- The policy browser's login: it may only add responses.
CREATE LOGIN [Sevanto_Depositor] WITH PASSWORD = N'$(DepositorPassword)', DEFAULT_DATABASE = [Sevanto];
CREATE USER [Sevanto_Depositor] FOR LOGIN [Sevanto_Depositor];
GRANT INSERT ON [dbo].[Sevanto] TO [Sevanto_Depositor];

-- The console's login: reads, publishes and edits both tables.
CREATE LOGIN [Sevanto_Admin] WITH PASSWORD = N'$(AdminPassword)', DEFAULT_DATABASE = [Sevanto];
CREATE USER [Sevanto_Admin] FOR LOGIN [Sevanto_Admin];
GRANT SELECT, INSERT, UPDATE, DELETE ON [dbo].[Sevanto] TO [Sevanto_Admin];
GRANT SELECT, INSERT, UPDATE, DELETE ON [dbo].[PublishedPolicies] TO [Sevanto_Admin];
COMMIT TRANSACTION;
GO
