-- The sample database of the demo (kelvane_demo): a small shop with related tables.
-- It holds what a migration has to carry over faithfully: integers of every width,
-- exact decimals, floating-point values, dates and date-times, text in many scripts
-- (4-byte UTF-8 included), a BLOB with zero bytes, a table without primary key, a
-- secondary and a unique index, and a zero date, which MySQL allows and no other
-- database has. The rows are generated here, so the demo needs no download.
SET NAMES utf8mb4;
SET SESSION sql_mode = '';
SET SESSION max_recursive_iterations = 1000000;

DROP DATABASE IF EXISTS kelvane_demo;
CREATE DATABASE kelvane_demo CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE kelvane_demo;

CREATE TABLE customers (
  id INT NOT NULL AUTO_INCREMENT,
  name VARCHAR(60) NOT NULL,
  city VARCHAR(40),
  credit DECIMAL(12,2) NOT NULL DEFAULT 0,
  vip TINYINT(1) NOT NULL DEFAULT 0,
  created DATE NOT NULL,
  PRIMARY KEY (id),
  INDEX idx_customers_city (city)
) ENGINE=InnoDB;

CREATE TABLE products (
  id INT NOT NULL,
  sku CHAR(8) NOT NULL,
  title VARCHAR(100) NOT NULL,
  price DECIMAL(10,2) NOT NULL,
  weight_kg DOUBLE,
  stock SMALLINT UNSIGNED NOT NULL,
  picture BLOB,
  added DATETIME NOT NULL,
  PRIMARY KEY (id),
  UNIQUE INDEX uq_products_sku (sku)
) ENGINE=InnoDB;

CREATE TABLE orders (
  id BIGINT NOT NULL,
  customer_id INT NOT NULL,
  ordered_at DATETIME NOT NULL,
  shipped DATE NULL,
  total DECIMAL(14,4) NOT NULL,
  note TEXT,
  PRIMARY KEY (id),
  INDEX idx_orders_customer (customer_id)
) ENGINE=InnoDB;

CREATE TABLE order_items (
  order_id BIGINT NOT NULL,
  product_id INT NOT NULL,
  quantity SMALLINT NOT NULL,
  unit_price DECIMAL(10,2) NOT NULL,
  PRIMARY KEY (order_id, product_id)
) ENGINE=InnoDB;

-- No primary key: a plain log.
CREATE TABLE audit_log (
  happened DATETIME NOT NULL,
  actor VARCHAR(40) NOT NULL,
  message VARCHAR(200) NOT NULL
) ENGINE=InnoDB;

-- Twelve named customers in many scripts, then generated ones.
INSERT INTO customers (name, city, credit, vip, created) VALUES
  ('Zoë Ångström', 'Malmö', 1250.50, 1, '2019-03-14'),
  ('Łukasz Żółć', 'Kraków', 0.00, 0, '2020-07-01'),
  ('Søren Kierkegård', 'København', 99999999.99, 1, '2018-01-31'),
  ('株式会社テスト', '東京', 4321.00, 0, '2021-11-11'),
  ('Ólafur Þórsson', 'Reykjavík', 17.25, 0, '2022-02-28'),
  ('Ελένη Παπαδοπούλου', 'Αθήνα', 310.40, 0, '2017-06-05'),
  ('Дмитрий Иванов', 'Москва', 5.00, 0, '2023-04-17'),
  ('محمد علي', 'القاهرة', 777.77, 1, '2016-09-09'),
  ('José Müller-Lüdenscheidt', 'São Paulo', 2048.00, 0, '2015-12-24'),
  ('Ølstrup Brew 🍺', 'Århus', 12.34, 0, '2024-01-01'),
  ('नेहा शर्मा', 'मुंबई', 640.00, 0, '2020-02-29'),
  ('Ngô Bảo Châu', 'Hà Nội', 88.80, 1, '2019-10-10');

INSERT INTO customers (name, city, credit, vip, created)
WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 188)
SELECT CONCAT('Customer ', LPAD(n, 4, '0')),
       ELT(1 + n % 6, 'Berlin', 'Paris', 'Lyon', 'Graz', NULL, 'Zürich'),
       ROUND((n * 37.13) % 5000, 2),
       n % 7 = 0,
       DATE_ADD('2015-01-01', INTERVAL n * 11 DAY)
FROM seq;

INSERT INTO products (id, sku, title, price, weight_kg, stock, picture, added)
WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 60)
SELECT n,
       CONCAT('SKU', LPAD(n, 5, '0')),
       CONCAT(ELT(1 + n % 5, 'Tea pot', 'Café crème', 'Kaffeebohnen', '抹茶', 'Crêpe pan'), ' #', n),
       ROUND(1.5 + (n * 3.77) % 250, 2),
       CASE WHEN n % 9 = 0 THEN NULL ELSE (n * 0.125) + 0.0625 END,
       (n * 97) % 65535,
       -- A small binary picture: a PNG signature, a zero byte and bytes of every value.
       CASE WHEN n % 4 = 0 THEN NULL
            ELSE CONCAT(UNHEX('89504E470D0A1A0A0000'), UNHEX(LPAD(HEX(n), 2, '0')), UNHEX('00FF7F80'))
       END,
       DATE_ADD('2020-01-01 08:30:00', INTERVAL n * 36 HOUR)
FROM seq;

INSERT INTO orders (id, customer_id, ordered_at, shipped, total, note)
WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 2000)
SELECT 100000 + n,
       1 + (n * 13) % 200,
       DATE_ADD('2023-01-01 00:00:00', INTERVAL n * 257 MINUTE),
       CASE WHEN n % 10 = 0 THEN NULL
            ELSE DATE_ADD('2023-01-03', INTERVAL n * 257 DIV 1440 DAY) END,
       0,
       CASE WHEN n % 50 = 0 THEN CONCAT('Gift wrap — «fragile» ', REPEAT('✓', n % 7))
            WHEN n % 17 = 0 THEN 'Leave at the door'
            ELSE NULL END
FROM seq;

-- The zero date: an order "shipped" on 0000-00-00, as old MySQL applications wrote it.
UPDATE orders SET shipped = '0000-00-00' WHERE id = 100007;

INSERT INTO order_items (order_id, product_id, quantity, unit_price)
WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 2000)
SELECT 100000 + n, 1 + (n * 7) % 60, 1 + n % 5, ROUND(1.5 + (((n * 7) % 60 + 1) * 3.77) % 250, 2)
FROM seq
UNION ALL
SELECT 100000 + n, 1 + (n * 11 + 3) % 60, 1 + n % 3, ROUND(1.5 + (((n * 11 + 3) % 60 + 1) * 3.77) % 250, 2)
FROM seq
WHERE n % 3 = 0 AND (n * 11 + 3) % 60 <> (n * 7) % 60;

UPDATE orders o
   SET total = (SELECT SUM(quantity * unit_price) FROM order_items i WHERE i.order_id = o.id);

-- The log repeats a few messages: the demo's destination keeps messages unique, so those
-- rows are rejected and land in the error store.
INSERT INTO audit_log (happened, actor, message)
WITH RECURSIVE seq(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM seq WHERE n < 400)
SELECT DATE_ADD('2024-05-01 09:00:00', INTERVAL n * 7 MINUTE),
       ELT(1 + n % 3, 'admin', 'jörg', 'system'),
       CASE WHEN n % 100 = 0 THEN 'nightly backup finished'
            ELSE CONCAT('order ', 100000 + n, ' updated') END
FROM seq;
