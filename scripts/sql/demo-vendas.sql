-- A sales data set for dashboards: :rows sales over the three calendar years up to :'anchor'.
-- Every value follows from the row number through integer hashing, so a given row count always
-- yields the same data; no random() anywhere.
SET client_encoding = 'UTF8';
SET client_min_messages = warning;

DROP TABLE IF EXISTS vendas;

CREATE TABLE vendas (
  id          BIGINT        NOT NULL,
  data_venda  DATE          NOT NULL,
  regiao      VARCHAR(20)   NOT NULL,
  estado      VARCHAR(2)    NOT NULL,
  cidade      VARCHAR(60)   NOT NULL,
  filial      VARCHAR(60)   NOT NULL,
  vendedor    VARCHAR(60)   NOT NULL,
  produto     VARCHAR(60)   NOT NULL,
  quantidade  INTEGER       NOT NULL,
  valor       NUMERIC(12,2) NOT NULL
);

-- peso: share of the sales; vendedores: sellers at that branch.
CREATE TEMP TABLE demo_filial (id, regiao, estado, cidade, filial, peso, vendedores) AS VALUES
  ( 1, 'Sudeste',      'SP', 'São Paulo',      'São Paulo - Paulista',      10, 5),
  ( 2, 'Sudeste',      'SP', 'São Paulo',      'São Paulo - Moema',          8, 5),
  ( 3, 'Sudeste',      'SP', 'Campinas',       'Campinas - Cambuí',          5, 4),
  ( 4, 'Sudeste',      'SP', 'Ribeirão Preto', 'Ribeirão Preto - Centro',    3, 3),
  ( 5, 'Sudeste',      'RJ', 'Rio de Janeiro', 'Rio de Janeiro - Barra',     7, 5),
  ( 6, 'Sudeste',      'RJ', 'Niterói',        'Niterói - Icaraí',           3, 3),
  ( 7, 'Sudeste',      'MG', 'Belo Horizonte', 'Belo Horizonte - Savassi',   6, 4),
  ( 8, 'Sudeste',      'MG', 'Uberlândia',     'Uberlândia - Centro',        2, 3),
  ( 9, 'Sudeste',      'ES', 'Vitória',        'Vitória - Praia do Canto',   2, 3),
  (10, 'Sul',          'PR', 'Curitiba',       'Curitiba - Batel',           5, 4),
  (11, 'Sul',          'PR', 'Londrina',       'Londrina - Centro',          2, 3),
  (12, 'Sul',          'SC', 'Florianópolis',  'Florianópolis - Centro',     3, 3),
  (13, 'Sul',          'SC', 'Joinville',      'Joinville - América',        2, 3),
  (14, 'Sul',          'RS', 'Porto Alegre',   'Porto Alegre - Moinhos',     5, 4),
  (15, 'Sul',          'RS', 'Caxias do Sul',  'Caxias do Sul - Centro',     2, 3),
  (16, 'Nordeste',     'BA', 'Salvador',       'Salvador - Pituba',          5, 4),
  (17, 'Nordeste',     'PE', 'Recife',         'Recife - Boa Viagem',        5, 4),
  (18, 'Nordeste',     'CE', 'Fortaleza',      'Fortaleza - Aldeota',        4, 4),
  (19, 'Nordeste',     'MA', 'São Luís',       'São Luís - Renascença',      2, 3),
  (20, 'Nordeste',     'RN', 'Natal',          'Natal - Ponta Negra',        2, 3),
  (21, 'Centro-Oeste', 'DF', 'Brasília',       'Brasília - Asa Sul',         5, 4),
  (22, 'Centro-Oeste', 'GO', 'Goiânia',        'Goiânia - Setor Bueno',      3, 3),
  (23, 'Centro-Oeste', 'MT', 'Cuiabá',         'Cuiabá - Centro',            2, 3),
  (24, 'Centro-Oeste', 'MS', 'Campo Grande',   'Campo Grande - Centro',      2, 3),
  (25, 'Norte',        'AM', 'Manaus',         'Manaus - Adrianópolis',      3, 3),
  (26, 'Norte',        'PA', 'Belém',          'Belém - Nazaré',             2, 3),
  (27, 'Norte',        'TO', 'Palmas',         'Palmas - Plano Diretor',     1, 3);

-- qtd_max: largest quantity of one sale; peso: share of the sales.
CREATE TEMP TABLE demo_produto (id, produto, preco, qtd_max, peso) AS VALUES
  ( 1, 'Notebook Aurora 14',          3899.00,  3,  8),
  ( 2, 'Notebook Aurora Pro 16',      6499.00,  2,  4),
  ( 3, 'Monitor 24 pol. Full HD',      899.90,  4,  8),
  ( 4, 'Monitor 27 pol. 4K',          2199.00,  2,  4),
  ( 5, 'Teclado Mecânico',             349.90,  5,  7),
  ( 6, 'Mouse sem Fio',                 89.90, 10, 10),
  ( 7, 'Headset USB',                  199.90,  6,  6),
  ( 8, 'Webcam Full HD',               259.90,  4,  4),
  ( 9, 'Impressora Multifuncional',   1299.00,  2,  4),
  (10, 'Cartucho de Tinta Preto',       79.90, 12,  7),
  (11, 'Papel A4 Resma 500 Folhas',     32.90, 20,  8),
  (12, 'Cadeira Ergonômica',          1490.00,  3,  4),
  (13, 'Mesa para Escritório',         980.00,  2,  3),
  (14, 'Smartphone Vértice X',        2499.00,  3,  6),
  (15, 'Tablet 10 pol.',              1599.00,  3,  4),
  (16, 'SSD 1 TB',                     459.90,  5,  5),
  (17, 'Roteador Wi-Fi 6',             599.90,  3,  4),
  (18, 'Nobreak 1500 VA',              899.00,  2,  3),
  (19, 'Cabo HDMI 2 m',                 39.90, 10,  6),
  (20, 'Pen Drive 64 GB',               49.90, 10,  5);

-- Seller g (counted over all branches) is first name g mod 40 with a surname whose index also
-- moves with g / 40, so the names stay unique. Each branch gets the array of its sellers.
CREATE TEMP TABLE demo_equipe AS
WITH nomes AS (
  SELECT ARRAY['Ana', 'Bruno', 'Camila', 'Daniel', 'Eduarda', 'Felipe', 'Gabriela', 'Henrique',
               'Isabela', 'João', 'Juliana', 'Lucas', 'Larissa', 'Marcelo', 'Mariana', 'Natália',
               'Otávio', 'Patrícia', 'Rafael', 'Renata', 'Rodrigo', 'Sabrina', 'Thiago', 'Vanessa',
               'Vinícius', 'Beatriz', 'Caio', 'Débora', 'Fábio', 'Fernanda', 'Gustavo', 'Helena',
               'Igor', 'Letícia', 'Leonardo', 'Luana', 'Mateus', 'Priscila', 'Ricardo', 'Tatiane']
           AS prenome,
         ARRAY['Silva', 'Santos', 'Oliveira', 'Souza', 'Rodrigues', 'Ferreira', 'Alves', 'Pereira',
               'Lima', 'Gomes', 'Costa', 'Ribeiro', 'Martins', 'Carvalho', 'Almeida', 'Lopes',
               'Soares', 'Fernandes', 'Vieira', 'Barbosa', 'Rocha', 'Dias', 'Nascimento', 'Andrade',
               'Moreira', 'Nunes', 'Marques', 'Machado', 'Mendes', 'Freitas', 'Cardoso', 'Ramos',
               'Gonçalves', 'Santana', 'Teixeira', 'Araújo', 'Correia', 'Moura', 'Cavalcanti',
               'Monteiro'] AS sobrenome
), vagas AS (
  SELECT f.id AS filial_id, s.seq,
         sum(f.vendedores) OVER (ORDER BY f.id) - f.vendedores + s.seq AS g
    FROM demo_filial f
   CROSS JOIN LATERAL generate_series(0, f.vendedores - 1) AS s(seq)
)
SELECT v.filial_id,
       array_agg(n.prenome[1 + v.g % 40] || ' ' || n.sobrenome[1 + (v.g % 40 + 7 * (v.g / 40) + 13) % 40]
                 ORDER BY v.seq) AS vendedores
  FROM vagas v CROSS JOIN nomes n
 GROUP BY v.filial_id;

ANALYZE demo_filial;
ANALYZE demo_produto;
ANALYZE demo_equipe;

-- Room for the materialised hash stages below, so they stay in memory.
SET LOCAL work_mem = '512MB';

-- h1 and h2 are two independent 31-bit hashes of the row number: multiply-xorshift rounds, with
-- every product below 2^63 so bigint never overflows. Each round is its own materialised stage;
-- inlined, the planner would copy the previous round into every use and grow the expression
-- eightfold. The mixed-radix digits of h1 and h2 give the year, the day, the branch, the
-- product, the seller, the quantity and the discount of each sale.
INSERT INTO vendas (id, data_venda, regiao, estado, cidade, filial, vendedor, produto, quantidade, valor)
WITH ronda1 AS MATERIALIZED (
  SELECT g.i, ((r.a # (r.a >> 16)) * 73244475) % 2147483648 AS a,
              ((r.b # (r.b >> 16)) * 73244475) % 2147483648 AS b
    FROM generate_series(1, :rows) AS g(i)
   CROSS JOIN LATERAL (SELECT ((g.i % 2147483648) * 2654435761) % 2147483648 AS a,
                              ((g.i % 2147483648) * 2246822519 + 374761393) % 2147483648 AS b) r
), ronda2 AS MATERIALIZED (
  SELECT i, ((a # (a >> 15)) * 739982445) % 2147483648 AS a,
            ((b # (b >> 15)) * 739982445) % 2147483648 AS b
    FROM ronda1
), hash AS MATERIALIZED (
  SELECT i, a # (a >> 16) AS h1, b # (b >> 16) AS h2 FROM ronda2
), sorteio AS MATERIALIZED (
  SELECT (SELECT array_agg(id ORDER BY id, n) FROM demo_filial, generate_series(1, peso) n) AS filiais,
         (SELECT array_agg(id ORDER BY id, n) FROM demo_produto, generate_series(1, peso) n) AS produtos,
         extract(year FROM DATE :'anchor')::int - 2 AS primeiro_ano
), venda AS (
  SELECT h.i AS id,
         -- later years sell more: 30 %, 33 %, 37 %
         s.primeiro_ano + CASE WHEN h.h1 % 1000 < 300 THEN 0 WHEN h.h1 % 1000 < 630 THEN 1 ELSE 2 END AS ano,
         h.h1 / 1000 AS dia,
         s.filiais[1 + (h.h1 / 366000) % array_length(s.filiais, 1)] AS filial_id,
         s.produtos[1 + h.h2 % array_length(s.produtos, 1)] AS produto_id,
         (h.h2 / 1000) % 1000 AS qtd,
         (h.h2 / 1000000) % 11 AS desconto,
         (h.h2 / 11000000) % 60 AS vendedor,
         s.primeiro_ano
    FROM hash h CROSS JOIN sorteio s
), datada AS (
  SELECT v.*, make_date(v.ano, 1, 1) + (v.dia % (make_date(v.ano + 1, 1, 1) - make_date(v.ano, 1, 1)))::int AS data_venda
    FROM venda v
)
SELECT d.id, d.data_venda, f.regiao, f.estado, f.cidade, f.filial,
       e.vendedores[1 + d.vendedor % f.vendedores], p.produto, q.quantidade,
       -- prices rise 5 % a year; discounts of 0 to 10 %
       round(q.quantidade * p.preco * (1 + 0.05 * (d.ano - d.primeiro_ano)) * (100 - d.desconto) / 100, 2)
  FROM datada d
  JOIN demo_filial f ON f.id = d.filial_id
  JOIN demo_equipe e ON e.filial_id = d.filial_id
  JOIN demo_produto p ON p.id = d.produto_id
 CROSS JOIN LATERAL (
   -- November and December sell a little more per sale
   SELECT 1 + d.qtd % p.qtd_max
            + CASE WHEN extract(month FROM d.data_venda) >= 11 AND d.qtd / 100 % 4 = 0 THEN 1 ELSE 0 END
            AS quantidade) q;

ALTER TABLE vendas ADD PRIMARY KEY (id);
CREATE INDEX vendas_data_venda_idx ON vendas (data_venda);
CREATE INDEX vendas_regiao_idx ON vendas (regiao);
ANALYZE vendas;
