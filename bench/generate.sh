#!/usr/bin/env bash
# Prints the SQL that builds the benchmark's source tables in the current MariaDB database.
# Every value is computed from the row number by the server (the SEQUENCE engine's
# seq_1_to_N tables, read as signed integers), so the same arguments always give the same
# rows.
#
#   generate.sh MIXED_ROWS WIDE_ROWS SMALL_ROWS | mariadb ... DATABASE
#
# bench_mixed  MIXED_ROWS rows: integer key, short and long strings with non-ASCII text,
#              DECIMAL(12,2), INT, DATETIME, TEXT of 100-300 characters with NULLs,
#              TINYINT, CHAR(36); a secondary and a unique index.
# bench_wide   WIDE_ROWS rows of 40 columns (integers, strings, decimals, dates, doubles).
# bench_small  the first SMALL_ROWS rows of bench_mixed: the same table at a tenth of the
#              size, for the check that peak memory does not grow with the row count.
set -euo pipefail

mixed_rows=${1:?MIXED_ROWS}
wide_rows=${2:?WIDE_ROWS}
small_rows=${3:?SMALL_ROWS}

cat <<SQL
SET NAMES utf8mb4;
SET SESSION sql_mode = 'STRICT_ALL_TABLES';
DROP TABLE IF EXISTS bench_mixed, bench_wide, bench_small;

CREATE TABLE bench_mixed (
  id INT NOT NULL,
  code VARCHAR(16) NOT NULL,
  title VARCHAR(200) NOT NULL,
  amount DECIMAL(12,2),
  qty INT,
  created DATETIME,
  note TEXT,
  flag TINYINT,
  uid CHAR(36) NOT NULL,
  PRIMARY KEY (id),
  KEY ix_mixed_code (code),
  UNIQUE KEY ux_mixed_uid (uid)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT INTO bench_mixed
SELECT seq,
       CONCAT('C', LPAD(seq MOD 50000, 6, '0')),
       CONCAT(ELT(1 + seq MOD 6, 'Grüße aus Köln', 'Ñandú veloz', '東京の夜景と富士山',
                  'Ωμέγα δοκιμή', 'Привет, мир', 'plain ascii title'),
              ' #', seq, ' ', LEFT(REPEAT(m, 5), 10 + (seq * 37) MOD 140)),
       IF(seq MOD 11 = 0, NULL, ((seq * 7919) MOD 100000000) / 100 - 500000),
       IF(seq MOD 13 = 0, NULL, (seq * 2654435761) MOD 2000000 - 1000000),
       IF(seq MOD 17 = 0, NULL,
          TIMESTAMP('2000-01-01 00:00:00') + INTERVAL ((seq * 7919) MOD 788400000) SECOND),
       IF(seq MOD 7 = 0, NULL,
          LEFT(REPEAT(CONCAT('Lorem ipsum ', m, ' — ünïcödé 测试 '), 8), 100 + (seq * 31) MOD 201)),
       (seq MOD 256) - 128,
       CONCAT_WS('-', SUBSTR(u, 1, 8), SUBSTR(u, 9, 4), SUBSTR(u, 13, 4), SUBSTR(u, 17, 4),
                 SUBSTR(u, 21, 12))
FROM (SELECT CAST(seq AS SIGNED) AS seq, MD5(seq) AS m, MD5(CONCAT('uid-', seq)) AS u
      FROM seq_1_to_${mixed_rows}) AS s;

CREATE TABLE bench_small LIKE bench_mixed;
INSERT INTO bench_small SELECT * FROM bench_mixed WHERE id <= ${small_rows};
SQL

# bench_wide: id plus 39 columns in a repeating pattern of five types.
columns="  id INT NOT NULL"
values="seq"
for k in $(seq 1 39); do
  case $((k % 5)) in
    0) columns+=$',\n'"  i$k INT"
       values+=",IF((seq + $k) MOD 19 = 0, NULL, (seq * $((k * 7 + 3))) MOD 1000003 - 500000)" ;;
    1) columns+=$',\n'"  s$k VARCHAR(40)"
       values+=",IF((seq + $k) MOD 23 = 0, NULL, CONCAT('v$k-', LEFT(MD5(seq + $k), 8 + (seq + $k) MOD 24)))" ;;
    2) columns+=$',\n'"  d$k DECIMAL(10,2)"
       values+=",IF((seq + $k) MOD 29 = 0, NULL, ((seq * $((k * 13 + 1))) MOD 10000000) / 100 - 20000)" ;;
    3) columns+=$',\n'"  t$k DATETIME"
       values+=",TIMESTAMP('2010-01-01 00:00:00') + INTERVAL ((seq * $((k * 101 + 7))) MOD 315360000) SECOND" ;;
    4) columns+=$',\n'"  f$k DOUBLE"
       values+=",IF((seq + $k) MOD 31 = 0, NULL, ((seq * $((k * 17 + 5))) MOD 1000000) / 64)" ;;
  esac
done

cat <<SQL

CREATE TABLE bench_wide (
$(printf '%b' "$columns"),
  PRIMARY KEY (id)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT INTO bench_wide SELECT $values
FROM (SELECT CAST(seq AS SIGNED) AS seq FROM seq_1_to_${wide_rows}) AS s;

ANALYZE TABLE bench_mixed, bench_wide, bench_small;
SQL
