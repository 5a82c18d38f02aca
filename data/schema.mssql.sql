-- Nutrition database (SQL Server form): the tables the importer, the counter
-- table and the version registry work on. Text columns take the database's
-- default collation (case-insensitive on a standard installation).

CREATE TABLE tblherkunft (
  herkunftcd     VARCHAR(50) NOT NULL PRIMARY KEY,
  bezeichnung    VARCHAR(100),
  nichtaendern   CHAR(1),
  standardgruppe CHAR(1),
  serial         INT
);
GO

CREATE TABLE katrezkategorie (
  rezkategorieid INT NOT NULL PRIMARY KEY,
  bezeichnung    VARCHAR(100),
  notiz          VARCHAR(255),
  parent         INT
);
GO

CREATE TABLE tbllebensmittel (
  herkunftcd     VARCHAR(50) NOT NULL,
  lebensmittelcd VARCHAR(50) NOT NULL,
  bezeichnung    VARCHAR(255),
  CONSTRAINT uq_tbllebensmittel UNIQUE (herkunftcd, lebensmittelcd)
);
CREATE INDEX ix_tbllebensmittel_lebensmittelcd ON tbllebensmittel (lebensmittelcd);
GO

CREATE TABLE tblnaehrwert (
  herkunftcd     VARCHAR(50) NOT NULL,
  lebensmittelcd VARCHAR(50) NOT NULL,
  wert           FLOAT,
  naehrwertcd    VARCHAR(10) NOT NULL,
  CONSTRAINT uq_tblnaehrwert UNIQUE (herkunftcd, lebensmittelcd, naehrwertcd)
);
GO

CREATE TABLE katnaehrwert (
  naehrwertcd    VARCHAR(10) NOT NULL PRIMARY KEY,
  bezeichnung    VARCHAR(100),
  dimensioncd    VARCHAR(10)
);
GO

CREATE TABLE tblrezept (
  rezeptid       INT NOT NULL PRIMARY KEY,
  bezeichnung    VARCHAR(255),
  anleitung      VARCHAR(MAX),
  herkunftcd     VARCHAR(50),
  lebensmittelcd VARCHAR(50),
  portionen      INT
);
CREATE INDEX ix_tblrezept_food ON tblrezept (herkunftcd, lebensmittelcd);
GO

CREATE TABLE tblrezeptzutat (
  lfdnr          INT,
  herkunftcd     VARCHAR(50),
  lebensmittelcd VARCHAR(50),
  grammmenge     FLOAT,
  rezeptid       INT
);
CREATE INDEX ix_tblrezeptzutat_rezeptid ON tblrezeptzutat (rezeptid);
GO

CREATE TABLE rezhatkat (
  rezeptid       INT,
  rezkategorieid INT
);
CREATE INDEX ix_rezhatkat_rezeptid ON rezhatkat (rezeptid);
GO

CREATE TABLE TSYDBCHANGELOG (
  MODULE         VARCHAR(100) NOT NULL,
  DBVERSION      INT,
  DBVERSIONSUB   INT,
  SCRIPTDATE     DATETIME,
  APPLIEDDATE    DATETIME,
  INFO           VARCHAR(255)
);
GO

-- The import journal (undo of an import). The program creates these tables
-- itself when they are missing; made here, they need their version row too.
CREATE TABLE TSYIMPORTRUN (
  RUNID           INT NOT NULL PRIMARY KEY,
  STARTED         DATETIME,
  ENDED           DATETIME,
  SOURCEFILE      VARCHAR(255),
  HERKUNFTCD      VARCHAR(50),
  USERNAME        VARCHAR(100),
  MACHINE         VARCHAR(100),
  STATE           VARCHAR(10) NOT NULL,
  CATEGORIESNEW   INT,
  FOODSNEW        INT,
  FOODSEXISTING   INT,
  RECIPESNEW      INT,
  RECIPESREPLACED INT,
  INGREDIENTS     INT,
  NOTFOUND        INT,
  PROBLEMS        INT
);
GO

CREATE TABLE TSYIMPORTJOURNAL (
  RUNID           INT NOT NULL,
  SEQ             INT NOT NULL,
  ACTION          CHAR(1) NOT NULL,
  TABLENAME       VARCHAR(50) NOT NULL,
  LABEL           VARCHAR(255),
  ROWKEY          VARCHAR(MAX),
  ROWCNT          INT,
  CHECKSUM        VARCHAR(16),
  ROWDATA         VARCHAR(MAX),
  PRIMARY KEY (RUNID, SEQ)
);
GO

INSERT INTO TSYDBCHANGELOG (MODULE, DBVERSION, DBVERSIONSUB, SCRIPTDATE, INFO)
  VALUES ('ImportJournal', 1, 0, CURRENT_TIMESTAMP, 'Import journal for undo');
GO
