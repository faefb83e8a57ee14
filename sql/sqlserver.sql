-- Sevanto database, tables and logins for Microsoft SQL Server (providers SQLOLEDB, SQLNCLI..., MSOLEDBSQL...;
-- reached from Linux through FreeTDS; Data Source "host", "host,port" or "host\instance").
--
-- Run it with sqlcmd as a server administrator, giving the two login passwords as sqlcmd variables, for example:
--   sqlcmd -S server -i sql/sqlserver.sql -v DepositorPassword="..." AdminPassword="..."
-- Choose your own passwords (a single quote in one must be doubled): the script holds none, and sqlcmd stops
-- when a variable is not given. Afterwards enter the same names and passwords on the console's settings page.
:on error exit

IF DB_ID(N'Sevanto') IS NULL
    CREATE DATABASE [Sevanto];
GO
USE [Sevanto];
GO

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
GO
