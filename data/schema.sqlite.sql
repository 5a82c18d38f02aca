-- Nutrition database (SQLite form): the tables the importer, the counter
-- table and the version registry work on. Text columns compare without
-- regard to case, like SQL Server's default collation.

CREATE TABLE tblherkunft (
  herkunftcd     VARCHAR(50) COLLATE NOCASE NOT NULL PRIMARY KEY,
  bezeichnung    VARCHAR(100) COLLATE NOCASE,
  nichtaendern   CHAR(1) COLLATE NOCASE,
  standardgruppe CHAR(1) COLLATE NOCASE,
  serial         INT
);

CREATE TABLE katrezkategorie (
  rezkategorieid INT NOT NULL PRIMARY KEY,
  bezeichnung    VARCHAR(100) COLLATE NOCASE,
  notiz          VARCHAR(255) COLLATE NOCASE,
  parent         INT
);

CREATE TABLE tbllebensmittel (
  herkunftcd     VARCHAR(50) COLLATE NOCASE NOT NULL,
  lebensmittelcd VARCHAR(50) COLLATE NOCASE NOT NULL,
  bezeichnung    VARCHAR(255) COLLATE NOCASE,
  UNIQUE (herkunftcd, lebensmittelcd)
);
CREATE INDEX ix_tbllebensmittel_lebensmittelcd ON tbllebensmittel (lebensmittelcd);

CREATE TABLE tblnaehrwert (
  herkunftcd     VARCHAR(50) COLLATE NOCASE NOT NULL,
  lebensmittelcd VARCHAR(50) COLLATE NOCASE NOT NULL,
  wert           FLOAT,
  naehrwertcd    VARCHAR(10) COLLATE NOCASE NOT NULL,
  UNIQUE (herkunftcd, lebensmittelcd, naehrwertcd)
);

CREATE TABLE katnaehrwert (
  naehrwertcd    VARCHAR(10) COLLATE NOCASE NOT NULL PRIMARY KEY,
  bezeichnung    VARCHAR(100) COLLATE NOCASE,
  dimensioncd    VARCHAR(10) COLLATE NOCASE
);

CREATE TABLE tblrezept (
  rezeptid       INT NOT NULL PRIMARY KEY,
  bezeichnung    VARCHAR(255) COLLATE NOCASE,
  anleitung      TEXT COLLATE NOCASE,
  herkunftcd     VARCHAR(50) COLLATE NOCASE,
  lebensmittelcd VARCHAR(50) COLLATE NOCASE,
  portionen      INT
);
CREATE INDEX ix_tblrezept_food ON tblrezept (herkunftcd, lebensmittelcd);

CREATE TABLE tblrezeptzutat (
  lfdnr          INT,
  herkunftcd     VARCHAR(50) COLLATE NOCASE,
  lebensmittelcd VARCHAR(50) COLLATE NOCASE,
  grammmenge     FLOAT,
  rezeptid       INT
);
CREATE INDEX ix_tblrezeptzutat_rezeptid ON tblrezeptzutat (rezeptid);

CREATE TABLE rezhatkat (
  rezeptid       INT,
  rezkategorieid INT
);
CREATE INDEX ix_rezhatkat_rezeptid ON rezhatkat (rezeptid);

CREATE TABLE TSYDBCHANGELOG (
  MODULE         VARCHAR(100) COLLATE NOCASE NOT NULL,
  DBVERSION      INT,
  DBVERSIONSUB   INT,
  SCRIPTDATE     DATETIME,
  APPLIEDDATE    DATETIME,
  INFO           VARCHAR(255) COLLATE NOCASE
);
