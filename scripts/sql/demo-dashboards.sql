-- Two demo dashboards over the demo sales table VENDAS: stored queries with their fields, indicators of
-- every kind, filters, placements, the options under "Dashboards", the grants and favourites of the demo users.
-- Needs the schema the server creates (build/corvanebi --migrate-only) and the demo tables.
--
-- Definitions use the fixed ids 99000 to 99999. The shared sequence reaches them only where NUMBER(5) keys
-- run out anyway, and fixed ids let a second load update the same rows instead of adding new ones: every
-- insert below is an upsert on ID, and rows added by hand (a placement, a grant) are left alone.
-- Grants take their ids from the sequence, like the access screen, and are added only when missing.
--
-- The region and branch filters feed the macros &REGIOES and &FILIAIS, not &REGIAO and &FILIAL: a drill
-- from a chart grouped by REGIAO then binds the clicked region to the target's parameter :REGIAO instead
-- of replacing the SQL fragment of the region filter.
SET client_encoding = 'UTF8';
SET client_min_messages = warning;

INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (99000, 'Demonstração - Vendas')
ON CONFLICT (ID) DO UPDATE SET DESCRICAO = EXCLUDED.DESCRICAO;

-- Every indicator query keeps the same filter lines: the date range of the parameters :DATA_INI and
-- :DATA_FIM (dd/mm/yyyy texts; none means no limit), the macros of the region and branch filters, and the
-- product text typed on the realtime card as the parameter :PRODUTO (empty or unset, it matches all).
INSERT INTO CADCONSULTA (ID, DESCRICAO, ID_CATEGORIA, FILTRO, QUERY) VALUES
(99001, 'Demo - Resumo de vendas', 99000, 0, $q$SELECT SUM(VALOR) AS VALOR_TOTAL,
       COUNT(*) AS QTD_VENDAS,
       SUM(QUANTIDADE) AS QTD_ITENS,
       ROUND(AVG(VALOR), 2) AS TICKET_MEDIO,
       ROUND(100 * SUM(VALOR) / 45000000, 1) AS PERC_META
  FROM VENDAS
 WHERE DATA_VENDA >= COALESCE(TO_DATE(:DATA_INI, 'DD/MM/YYYY'), DATE '1900-01-01')
   AND DATA_VENDA <= COALESCE(TO_DATE(:DATA_FIM, 'DD/MM/YYYY'), DATE '2999-12-31')
   &REGIOES &FILIAIS
   AND UPPER(PRODUTO) LIKE '%' || UPPER(COALESCE(:PRODUTO, '')) || '%'$q$),
(99002, 'Demo - Vendas por região', 99000, 0, $q$SELECT REGIAO,
       SUM(VALOR) AS VALOR_TOTAL,
       COUNT(*) AS QTD_VENDAS
  FROM VENDAS
 WHERE DATA_VENDA >= COALESCE(TO_DATE(:DATA_INI, 'DD/MM/YYYY'), DATE '1900-01-01')
   AND DATA_VENDA <= COALESCE(TO_DATE(:DATA_FIM, 'DD/MM/YYYY'), DATE '2999-12-31')
   &REGIOES &FILIAIS
   AND UPPER(PRODUTO) LIKE '%' || UPPER(COALESCE(:PRODUTO, '')) || '%'
 GROUP BY REGIAO
 ORDER BY REGIAO$q$),
(99003, 'Demo - Vendas por filial', 99000, 0, $q$SELECT REGIAO,
       FILIAL,
       COUNT(*) AS QTD_VENDAS,
       SUM(VALOR) AS VALOR_TOTAL,
       ROUND(AVG(VALOR), 2) AS TICKET_MEDIO
  FROM VENDAS
 WHERE DATA_VENDA >= COALESCE(TO_DATE(:DATA_INI, 'DD/MM/YYYY'), DATE '1900-01-01')
   AND DATA_VENDA <= COALESCE(TO_DATE(:DATA_FIM, 'DD/MM/YYYY'), DATE '2999-12-31')
   &REGIOES &FILIAIS
   AND UPPER(PRODUTO) LIKE '%' || UPPER(COALESCE(:PRODUTO, '')) || '%'
 GROUP BY REGIAO, FILIAL
 ORDER BY REGIAO, FILIAL$q$),
-- Drill targets: the clicked region and branch arrive as the parameters :REGIAO and :FILIAL, which match
-- everything ("%%") until a drill sets them.
(99004, 'Demo - Filiais da região (detalhe)', 99000, 0, $q$SELECT FILIAL,
       SUM(VALOR) AS VALOR_TOTAL,
       COUNT(*) AS QTD_VENDAS
  FROM VENDAS
 WHERE DATA_VENDA >= COALESCE(TO_DATE(:DATA_INI, 'DD/MM/YYYY'), DATE '1900-01-01')
   AND DATA_VENDA <= COALESCE(TO_DATE(:DATA_FIM, 'DD/MM/YYYY'), DATE '2999-12-31')
   AND REGIAO LIKE :REGIAO
   &REGIOES &FILIAIS
   AND UPPER(PRODUTO) LIKE '%' || UPPER(COALESCE(:PRODUTO, '')) || '%'
 GROUP BY FILIAL
 ORDER BY VALOR_TOTAL DESC$q$),
(99005, 'Demo - Vendedores da filial (detalhe)', 99000, 0, $q$SELECT VENDEDOR,
       COUNT(*) AS QTD_VENDAS,
       SUM(QUANTIDADE) AS QTD_ITENS,
       SUM(VALOR) AS VALOR_TOTAL
  FROM VENDAS
 WHERE DATA_VENDA >= COALESCE(TO_DATE(:DATA_INI, 'DD/MM/YYYY'), DATE '1900-01-01')
   AND DATA_VENDA <= COALESCE(TO_DATE(:DATA_FIM, 'DD/MM/YYYY'), DATE '2999-12-31')
   AND REGIAO LIKE :REGIAO
   AND FILIAL LIKE :FILIAL
   &REGIOES &FILIAIS
   AND UPPER(PRODUTO) LIKE '%' || UPPER(COALESCE(:PRODUTO, '')) || '%'
 GROUP BY VENDEDOR
 ORDER BY VALOR_TOTAL DESC$q$),
(99006, 'Demo - Faturamento mensal', 99000, 0, $q$SELECT TO_CHAR(DATA_VENDA, 'MM/YYYY') AS MES,
       SUM(VALOR) AS VALOR_TOTAL,
       SUM(QUANTIDADE) AS QTD_ITENS
  FROM VENDAS
 WHERE DATA_VENDA >= COALESCE(TO_DATE(:DATA_INI, 'DD/MM/YYYY'), DATE '1900-01-01')
   AND DATA_VENDA <= COALESCE(TO_DATE(:DATA_FIM, 'DD/MM/YYYY'), DATE '2999-12-31')
   &REGIOES &FILIAIS
   AND UPPER(PRODUTO) LIKE '%' || UPPER(COALESCE(:PRODUTO, '')) || '%'
 GROUP BY TO_CHAR(DATA_VENDA, 'MM/YYYY')
 ORDER BY MIN(DATA_VENDA)$q$),
(99007, 'Demo - Produtos mais vendidos', 99000, 0, $q$SELECT PRODUTO,
       SUM(QUANTIDADE) AS QTD_ITENS,
       SUM(VALOR) AS VALOR_TOTAL
  FROM VENDAS
 WHERE DATA_VENDA >= COALESCE(TO_DATE(:DATA_INI, 'DD/MM/YYYY'), DATE '1900-01-01')
   AND DATA_VENDA <= COALESCE(TO_DATE(:DATA_FIM, 'DD/MM/YYYY'), DATE '2999-12-31')
   &REGIOES &FILIAIS
   AND UPPER(PRODUTO) LIKE '%' || UPPER(COALESCE(:PRODUTO, '')) || '%'
 GROUP BY PRODUTO
 ORDER BY VALOR_TOTAL DESC
 FETCH FIRST 10 ROWS ONLY$q$),
(99008, 'Demo - Ranking de vendedores', 99000, 0, $q$SELECT FILIAL,
       VENDEDOR,
       COUNT(*) AS QTD_VENDAS,
       SUM(VALOR) AS VALOR_TOTAL
  FROM VENDAS
 WHERE DATA_VENDA >= COALESCE(TO_DATE(:DATA_INI, 'DD/MM/YYYY'), DATE '1900-01-01')
   AND DATA_VENDA <= COALESCE(TO_DATE(:DATA_FIM, 'DD/MM/YYYY'), DATE '2999-12-31')
   &REGIOES &FILIAIS
   AND UPPER(PRODUTO) LIKE '%' || UPPER(COALESCE(:PRODUTO, '')) || '%'
 GROUP BY FILIAL, VENDEDOR
 ORDER BY FILIAL, VALOR_TOTAL DESC$q$),
-- Choice lists of the filters (ID, DESCRICAO). The branch list narrows with the regions checked (&REGIOES).
(99009, 'Demo - Lista de regiões', 99000, 1, $q$SELECT REGIAO AS ID,
       REGIAO AS DESCRICAO
  FROM VENDAS
 GROUP BY REGIAO
 ORDER BY REGIAO$q$),
(99010, 'Demo - Lista de filiais', 99000, 1, $q$SELECT FILIAL AS ID,
       FILIAL AS DESCRICAO
  FROM VENDAS
 WHERE 1 = 1
   &REGIOES
 GROUP BY FILIAL
 ORDER BY FILIAL$q$)
ON CONFLICT (ID) DO UPDATE SET DESCRICAO = EXCLUDED.DESCRICAO, ID_CATEGORIA = EXCLUDED.ID_CATEGORIA,
  FILTRO = EXCLUDED.FILTRO, QUERY = EXCLUDED.QUERY;

-- The fields as field discovery finds them (names as reported, in result order, 10, 20, ...), with the
-- captions and types an administrator gives them in the query editor.
INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO, ID_ORDENACAO) VALUES
(99100, 99001, 'VALOR_TOTAL', 'Faturamento', 'numero', 10),
(99101, 99001, 'QTD_VENDAS', 'Vendas', 'inteiro', 20),
(99102, 99001, 'QTD_ITENS', 'Itens vendidos', 'inteiro', 30),
(99103, 99001, 'TICKET_MEDIO', 'Ticket médio', 'numero', 40),
(99104, 99001, 'PERC_META', '% da meta anual', 'numero', 50),
(99110, 99002, 'REGIAO', 'Região', 'texto', 10),
(99111, 99002, 'VALOR_TOTAL', 'Faturamento', 'numero', 20),
(99112, 99002, 'QTD_VENDAS', 'Vendas', 'inteiro', 30),
(99120, 99003, 'REGIAO', 'Região', 'texto', 10),
(99121, 99003, 'FILIAL', 'Filial', 'texto', 20),
(99122, 99003, 'QTD_VENDAS', 'Vendas', 'inteiro', 30),
(99123, 99003, 'VALOR_TOTAL', 'Faturamento', 'numero', 40),
(99124, 99003, 'TICKET_MEDIO', 'Ticket médio', 'numero', 50),
(99130, 99004, 'FILIAL', 'Filial', 'texto', 10),
(99131, 99004, 'VALOR_TOTAL', 'Faturamento', 'numero', 20),
(99132, 99004, 'QTD_VENDAS', 'Vendas', 'inteiro', 30),
(99140, 99005, 'VENDEDOR', 'Vendedor', 'texto', 10),
(99141, 99005, 'QTD_VENDAS', 'Vendas', 'inteiro', 20),
(99142, 99005, 'QTD_ITENS', 'Itens vendidos', 'inteiro', 30),
(99143, 99005, 'VALOR_TOTAL', 'Faturamento', 'numero', 40),
(99150, 99006, 'MES', 'Mês', 'texto', 10),
(99151, 99006, 'VALOR_TOTAL', 'Faturamento', 'numero', 20),
(99152, 99006, 'QTD_ITENS', 'Itens vendidos', 'inteiro', 30),
(99160, 99007, 'PRODUTO', 'Produto', 'texto', 10),
(99161, 99007, 'QTD_ITENS', 'Itens vendidos', 'inteiro', 20),
(99162, 99007, 'VALOR_TOTAL', 'Faturamento', 'numero', 30),
(99170, 99008, 'FILIAL', 'Filial', 'texto', 10),
(99171, 99008, 'VENDEDOR', 'Vendedor', 'texto', 20),
(99172, 99008, 'QTD_VENDAS', 'Vendas', 'inteiro', 30),
(99173, 99008, 'VALOR_TOTAL', 'Faturamento', 'numero', 40),
(99180, 99009, 'ID', 'ID', NULL, 10),
(99181, 99009, 'DESCRICAO', 'DESCRICAO', NULL, 20),
(99190, 99010, 'ID', 'ID', NULL, 10),
(99191, 99010, 'DESCRICAO', 'DESCRICAO', NULL, 20)
ON CONFLICT (ID) DO UPDATE SET ID_CONSULTA = EXCLUDED.ID_CONSULTA, CAMPO = EXCLUDED.CAMPO,
  DESC_CAMPO = EXCLUDED.DESC_CAMPO, TIPO_CAMPO = EXCLUDED.TIPO_CAMPO, ID_ORDENACAO = EXCLUDED.ID_ORDENACAO;

-- Drill chain: "Vendas por região" -> "Filiais da região" -> "Vendedores da filial"; the branch table of
-- the first dashboard drills to the sellers as well.
INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA, CORTOPO_CARD, IMG_CARD,
                          GRAF_LEGEND, DRILLDOWN, ID_IND_DRILLDOWN, LABEL_PERCENT, ANIMA_PROGRESS,
                          COR_PROGRESS, AGRUP_TABELA, AGRUP_CAMPO_TABELA, PAGINA_GRID, TABELA_TOTAL_GRUPO,
                          TABELA_TOTAL_GERAL) VALUES
(99300, 'Faturamento', 'Card', 99001, 99000, '$00B48246', '/files/Images/logo.png',
 0, 0, NULL, 0, 0, NULL, 0, NULL, 1, 0, 1),
(99301, 'Ticket médio', 'Card', 99001, 99000, '$0035A8EA', '/files/Images/logo.png',
 0, 0, NULL, 0, 0, NULL, 0, NULL, 1, 0, 1),
(99302, 'Vendas por região', 'Grafico', 99002, 99000, NULL, NULL,
 1, 1, 99305, 0, 0, NULL, 0, NULL, 1, 0, 1),
(99303, 'Participação por região', 'Grafico', 99002, 99000, NULL, NULL,
 1, 0, NULL, 1, 0, NULL, 0, NULL, 1, 0, 1),
(99304, 'Meta anual atingida', 'Progress', 99001, 99000, NULL, NULL,
 0, 0, NULL, 1, 1, '$0050AF4C', 0, NULL, 1, 0, 1),
(99305, 'Filiais da região', 'Grafico', 99004, 99000, NULL, NULL,
 0, 1, 99306, 0, 0, NULL, 0, NULL, 1, 0, 1),
(99306, 'Vendedores da filial', 'Tabela', 99005, 99000, NULL, NULL,
 0, 0, NULL, 0, 0, NULL, 0, NULL, 0, 0, 1),
(99307, 'Vendas por filial', 'Tabela', 99003, 99000, NULL, NULL,
 0, 1, 99306, 0, 0, NULL, 1, 'REGIAO', 0, 1, 1),
(99308, 'Itens vendidos', 'Card', 99001, 99000, 'clTeal', '/files/Images/logo.png',
 0, 0, NULL, 0, 0, NULL, 0, NULL, 1, 0, 1),
(99309, 'Faturamento mensal', 'Grafico', 99006, 99000, NULL, NULL,
 1, 0, NULL, 0, 0, NULL, 0, NULL, 1, 0, 1),
(99310, 'Produtos mais vendidos', 'Grafico', 99007, 99000, NULL, NULL,
 0, 0, NULL, 0, 0, NULL, 0, NULL, 1, 0, 1),
(99311, 'Ranking de vendedores', 'Tabela', 99008, 99000, NULL, NULL,
 0, 0, NULL, 0, 0, NULL, 1, 'FILIAL', 1, 1, 1)
ON CONFLICT (ID) DO UPDATE SET DESCRICAO = EXCLUDED.DESCRICAO, TP_INDICADOR = EXCLUDED.TP_INDICADOR,
  ID_CONSULTA = EXCLUDED.ID_CONSULTA, ID_CATEGORIA = EXCLUDED.ID_CATEGORIA,
  CORTOPO_CARD = EXCLUDED.CORTOPO_CARD, IMG_CARD = EXCLUDED.IMG_CARD, GRAF_LEGEND = EXCLUDED.GRAF_LEGEND,
  DRILLDOWN = EXCLUDED.DRILLDOWN, ID_IND_DRILLDOWN = EXCLUDED.ID_IND_DRILLDOWN,
  LABEL_PERCENT = EXCLUDED.LABEL_PERCENT, ANIMA_PROGRESS = EXCLUDED.ANIMA_PROGRESS,
  COR_PROGRESS = EXCLUDED.COR_PROGRESS, AGRUP_TABELA = EXCLUDED.AGRUP_TABELA,
  AGRUP_CAMPO_TABELA = EXCLUDED.AGRUP_CAMPO_TABELA, PAGINA_GRID = EXCLUDED.PAGINA_GRID,
  TABELA_TOTAL_GRUPO = EXCLUDED.TABELA_TOTAL_GRUPO, TABELA_TOTAL_GERAL = EXCLUDED.TABELA_TOTAL_GERAL;

INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, ID_ORDENACAO, TXT_CARD,
                                TP_GRAFICO, COR_SERIE, CHART_SERIE_OPOSTA, ATIVA_TOTALIZADOR,
                                TIPO_TOTALIZADOR, ATIVA_FILTRO_TABELA, ATIVA_MEMO, TXT_PROGRESS) VALUES
-- cards
(99400, 99300, 'VALOR_TOTAL', 1, 0, 10, 'Total R$', NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99401, 99300, 'QTD_VENDAS', 1, 0, 20, 'Vendas', NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99405, 99301, 'TICKET_MEDIO', 1, 0, 10, 'Média R$', NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99406, 99301, 'QTD_ITENS', 1, 0, 20, 'Itens', NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99410, 99308, 'QTD_ITENS', 1, 0, 10, 'Itens', NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99411, 99308, 'QTD_VENDAS', 1, 0, 20, 'Vendas', NULL, NULL, 0, 0, NULL, 0, 0, NULL),
-- columns and a line on the opposite axis
(99420, 99302, 'REGIAO', 0, 1, 10, NULL, NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99421, 99302, 'VALOR_TOTAL', 1, 0, 20, NULL, 'Colunas', '$00B48246', 0, 0, NULL, 0, 0, NULL),
(99422, 99302, 'QTD_VENDAS', 1, 0, 30, NULL, 'Linhas', '$000080FF', 1, 0, NULL, 0, 0, NULL),
-- pie
(99425, 99303, 'REGIAO', 0, 1, 10, NULL, NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99426, 99303, 'VALOR_TOTAL', 1, 0, 20, NULL, 'Pizza', NULL, 0, 0, NULL, 0, 0, NULL),
-- progress circle
(99430, 99304, 'PERC_META', 1, 0, 10, NULL, NULL, NULL, 0, 0, NULL, 0, 0, 'da meta anual'),
-- bars (drill level 1)
(99435, 99305, 'FILIAL', 0, 1, 10, NULL, NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99436, 99305, 'VALOR_TOTAL', 1, 0, 20, NULL, 'Barras', '$0050AF4C', 0, 0, NULL, 0, 0, NULL),
-- sellers table (drill level 2)
(99440, 99306, 'VENDEDOR', 1, 1, 10, NULL, NULL, NULL, 0, 0, NULL, 1, 0, NULL),
(99441, 99306, 'QTD_VENDAS', 1, 0, 20, NULL, NULL, NULL, 0, 1, 'Soma', 0, 0, NULL),
(99442, 99306, 'QTD_ITENS', 1, 0, 30, NULL, NULL, NULL, 0, 1, 'Soma', 0, 0, NULL),
(99443, 99306, 'VALOR_TOTAL', 1, 0, 40, NULL, NULL, NULL, 0, 1, 'Soma', 0, 0, NULL),
-- branch table grouped by region, with group and grand totals and value ranges
(99450, 99307, 'REGIAO', 1, 0, 10, NULL, NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99451, 99307, 'FILIAL', 1, 1, 20, NULL, NULL, NULL, 0, 1, 'Contador', 1, 0, NULL),
(99452, 99307, 'QTD_VENDAS', 1, 0, 30, NULL, NULL, NULL, 0, 1, 'Soma', 0, 0, NULL),
(99453, 99307, 'VALOR_TOTAL', 1, 0, 40, NULL, NULL, NULL, 0, 1, 'Soma', 0, 0, NULL),
(99454, 99307, 'TICKET_MEDIO', 1, 0, 50, NULL, NULL, NULL, 0, 1, 'Media', 0, 0, NULL),
-- area and a line on the opposite axis
(99460, 99309, 'MES', 0, 1, 10, NULL, NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99461, 99309, 'VALOR_TOTAL', 1, 0, 20, NULL, 'Area', '$00B48246', 0, 0, NULL, 0, 0, NULL),
(99462, 99309, 'QTD_ITENS', 1, 0, 30, NULL, 'Linhas', '$000080FF', 1, 0, NULL, 0, 0, NULL),
-- bars
(99465, 99310, 'PRODUTO', 0, 1, 10, NULL, NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99466, 99310, 'VALOR_TOTAL', 1, 0, 20, NULL, 'Barras', '$0035A8EA', 0, 0, NULL, 0, 0, NULL),
-- sellers ranking grouped by branch, paged
(99470, 99311, 'FILIAL', 1, 0, 10, NULL, NULL, NULL, 0, 0, NULL, 0, 0, NULL),
(99471, 99311, 'VENDEDOR', 1, 1, 20, NULL, NULL, NULL, 0, 1, 'Contador', 1, 0, NULL),
(99472, 99311, 'QTD_VENDAS', 1, 0, 30, NULL, NULL, NULL, 0, 1, 'Soma', 0, 0, NULL),
(99473, 99311, 'VALOR_TOTAL', 1, 0, 40, NULL, NULL, NULL, 0, 1, 'Soma', 0, 0, NULL)
ON CONFLICT (ID) DO UPDATE SET ID_INDICADOR = EXCLUDED.ID_INDICADOR, CAMPO = EXCLUDED.CAMPO,
  SERIE = EXCLUDED.SERIE, AGRUPADOR = EXCLUDED.AGRUPADOR, ID_ORDENACAO = EXCLUDED.ID_ORDENACAO,
  TXT_CARD = EXCLUDED.TXT_CARD, TP_GRAFICO = EXCLUDED.TP_GRAFICO, COR_SERIE = EXCLUDED.COR_SERIE,
  CHART_SERIE_OPOSTA = EXCLUDED.CHART_SERIE_OPOSTA, ATIVA_TOTALIZADOR = EXCLUDED.ATIVA_TOTALIZADOR,
  TIPO_TOTALIZADOR = EXCLUDED.TIPO_TOTALIZADOR, ATIVA_FILTRO_TABELA = EXCLUDED.ATIVA_FILTRO_TABELA,
  ATIVA_MEMO = EXCLUDED.ATIVA_MEMO, TXT_PROGRESS = EXCLUDED.TXT_PROGRESS;

-- Value ranges of the tables: weak totals in red, strong ones in bold green, one region in blue.
INSERT INTO IND_ITENS_PARAM (ID, ID_IND_ITENS, TIPO, NEGRITO, COR_FAIXA, VALOR_INI, VALOR_FIM, TXT_IGUAL)
VALUES
(99600, 99453, 'FAIXA', 0, 'clRed', 0, 1000000, NULL),
(99601, 99453, 'FAIXA', 1, 'clGreen', 3000000, 9999999999.99, NULL),
(99602, 99450, 'IGUAL', 1, 'clNavy', NULL, NULL, 'Sul'),
(99605, 99473, 'FAIXA', 0, 'clRed', 0, 250000, NULL),
(99606, 99473, 'FAIXA', 1, 'clGreen', 700000, 9999999999.99, NULL)
ON CONFLICT (ID) DO UPDATE SET ID_IND_ITENS = EXCLUDED.ID_IND_ITENS, TIPO = EXCLUDED.TIPO,
  NEGRITO = EXCLUDED.NEGRITO, COR_FAIXA = EXCLUDED.COR_FAIXA, VALOR_INI = EXCLUDED.VALOR_INI,
  VALOR_FIM = EXCLUDED.VALOR_FIM, TXT_IGUAL = EXCLUDED.TXT_IGUAL;

INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA, TIMER) VALUES
(99650, 'Painel de vendas', 99000, 10),
(99651, 'Produtos e vendedores', 99000, 0)
ON CONFLICT (ID) DO UPDATE SET DESCRICAO = EXCLUDED.DESCRICAO, ID_CATEGORIA = EXCLUDED.ID_CATEGORIA,
  TIMER = EXCLUDED.TIMER;

-- Filters: regions (several at once) narrowing the branch list, the date range with named defaults, and on
-- the first dashboard a product search typed on a realtime card.
INSERT INTO DASHFILTROS (ID, ID_DASHBOARD, MACRO, DESC_MACRO, TP_MACRO_PARAM, TIPO_FILTRO, MULTISELECAO,
                         ID_CONSULTA, CODIGO, VALOR_PADRAO, VLR_PADRAO_DATA, VISIVEL, ID_ORDENACAO,
                         REALTIME, TIPO_REALTIME) VALUES
(99660, 99650, 'REGIOES', 'Região', 1, 'TEXTO', 1, 99009, 'AND REGIAO IN ({REGIAO})', NULL, NULL, 1, 10,
 0, NULL),
(99661, 99650, 'FILIAIS', 'Filial', 1, 'TEXTO', 1, 99010, 'AND FILIAL IN ({FILIAL})', NULL, NULL, 1, 20,
 0, NULL),
(99662, 99650, 'DATA_INI', 'Data inicial', 0, 'DATA', 0, NULL, NULL, NULL, 'Primeiro dia do ano', 1, 30,
 0, NULL),
(99663, 99650, 'DATA_FIM', 'Data final', 0, 'DATA', 0, NULL, NULL, NULL, 'Data Atual', 1, 40, 0, NULL),
(99664, 99650, 'PRODUTO', 'Produto contém', 0, 'TEXTO', 0, NULL, NULL, NULL, NULL, 1, 50, 1, 'Card'),
(99670, 99651, 'REGIOES', 'Região', 1, 'TEXTO', 1, 99009, 'AND REGIAO IN ({REGIAO})', NULL, NULL, 1, 10,
 0, NULL),
(99671, 99651, 'FILIAIS', 'Filial', 1, 'TEXTO', 1, 99010, 'AND FILIAL IN ({FILIAL})', NULL, NULL, 1, 20,
 0, NULL),
(99672, 99651, 'DATA_INI', 'Data inicial', 0, 'DATA', 0, NULL, NULL, NULL, 'Primeiro dia do ano', 1, 30,
 0, NULL),
(99673, 99651, 'DATA_FIM', 'Data final', 0, 'DATA', 0, NULL, NULL, NULL, 'Ultimo dia do ano', 1, 40,
 0, NULL)
ON CONFLICT (ID) DO UPDATE SET ID_DASHBOARD = EXCLUDED.ID_DASHBOARD, MACRO = EXCLUDED.MACRO,
  DESC_MACRO = EXCLUDED.DESC_MACRO, TP_MACRO_PARAM = EXCLUDED.TP_MACRO_PARAM,
  TIPO_FILTRO = EXCLUDED.TIPO_FILTRO, MULTISELECAO = EXCLUDED.MULTISELECAO,
  ID_CONSULTA = EXCLUDED.ID_CONSULTA, CODIGO = EXCLUDED.CODIGO, VALOR_PADRAO = EXCLUDED.VALOR_PADRAO,
  VLR_PADRAO_DATA = EXCLUDED.VLR_PADRAO_DATA, VISIVEL = EXCLUDED.VISIVEL,
  ID_ORDENACAO = EXCLUDED.ID_ORDENACAO, REALTIME = EXCLUDED.REALTIME,
  TIPO_REALTIME = EXCLUDED.TIPO_REALTIME;

-- Placements in pixels; IND_FILTRO = 1 places the realtime card of the filter 99664.
INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, IND_FILTRO, ALTURA, LARGURA, TOP, "left") VALUES
(99700, 99650, 99300, 0, 145, 300, 0, 0),
(99701, 99650, 99301, 0, 145, 300, 0, 310),
(99702, 99650, 99664, 1, 145, 300, 0, 620),
(99703, 99650, 99304, 0, 300, 300, 0, 930),
(99704, 99650, 99302, 0, 400, 610, 155, 0),
(99705, 99650, 99303, 0, 400, 300, 155, 620),
(99706, 99650, 99307, 0, 430, 1230, 565, 0),
(99720, 99651, 99308, 0, 145, 300, 0, 0),
(99721, 99651, 99304, 0, 300, 300, 155, 0),
(99722, 99651, 99309, 0, 455, 920, 0, 310),
(99723, 99651, 99310, 0, 420, 610, 465, 0),
(99724, 99651, 99311, 0, 420, 610, 465, 620)
ON CONFLICT (ID) DO UPDATE SET ID_DASHBOARD = EXCLUDED.ID_DASHBOARD, ID_INDICADOR = EXCLUDED.ID_INDICADOR,
  IND_FILTRO = EXCLUDED.IND_FILTRO, ALTURA = EXCLUDED.ALTURA, LARGURA = EXCLUDED.LARGURA,
  TOP = EXCLUDED.TOP, "left" = EXCLUDED."left";

-- One option per dashboard under "Dashboards" (menu 1), shaped like the ones the dashboard list makes.
INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, FORM_MOBILE, ID_DASHBOARD, ATIVO) VALUES
(99800, 1, 'Painel de vendas', 'fmDashboard', 'fmDashboardMobile', 99650, 'S'),
(99801, 1, 'Produtos e vendedores', 'fmDashboard', 'fmDashboardMobile', 99651, 'S')
ON CONFLICT (ID) DO UPDATE SET ID_MENU = EXCLUDED.ID_MENU, NOME_OPCAO = EXCLUDED.NOME_OPCAO,
  FORM = EXCLUDED.FORM, FORM_MOBILE = EXCLUDED.FORM_MOBILE, ID_DASHBOARD = EXCLUDED.ID_DASHBOARD,
  ATIVO = EXCLUDED.ATIVO;

-- The demo users see both dashboards; the administrator also gets every option of "Cadastros" (menu 2).
INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO)
SELECT nextval('sequencia_id'), GRANTED.OPTION_ID, GRANTED.USER_KEY
  FROM (SELECT MO.ID AS OPTION_ID, U.SEQ_PLA_USUARIO AS USER_KEY
          FROM MENU_OPCOES MO
          JOIN USUARIOS U ON (MO.ID IN (99800, 99801) AND U.APELIDO IN ('ADMIN', 'MARIA', 'JOAO', 'ANA'))
                          OR (MO.ID_MENU = 2 AND U.APELIDO = 'ADMIN')) GRANTED
 WHERE NOT EXISTS (SELECT 1 FROM MENU_ITENS MI
                    WHERE MI.ID_MENUOPCAO = GRANTED.OPTION_ID AND MI.SEQ_PLA_USUARIO = GRANTED.USER_KEY)
 ORDER BY GRANTED.USER_KEY, GRANTED.OPTION_ID;

-- MARIA and ADMIN start with both dashboards among their favourites. A favourite the user removed comes
-- back with the next load; one the user already holds under another id is not added twice, and a row that
-- took one of these ids meanwhile is left alone.
INSERT INTO FAVORITOS (ID, ID_DASHBOARD, SEQ_PLA_USUARIO)
SELECT FAV.ID, FAV.ID_DASHBOARD, U.SEQ_PLA_USUARIO
  FROM (VALUES (99900, 'MARIA', 99650), (99901, 'MARIA', 99651),
               (99902, 'ADMIN', 99650), (99903, 'ADMIN', 99651)) AS FAV (ID, APELIDO, ID_DASHBOARD)
  JOIN USUARIOS U ON U.APELIDO = FAV.APELIDO
 WHERE NOT EXISTS (SELECT 1 FROM FAVORITOS F
                    WHERE F.SEQ_PLA_USUARIO = U.SEQ_PLA_USUARIO AND F.ID_DASHBOARD = FAV.ID_DASHBOARD)
ON CONFLICT (ID) DO NOTHING;
