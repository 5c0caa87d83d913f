-- The menu options, grants and favourites of the two demo dashboards, whose definitions (stored queries with
-- their fields, indicators of every kind, filters, placements) are the export files of scripts/demo, loaded
-- first through the importer over their fixed ids 99000 to 99999 (scripts/demo-dashboards).
--
-- Fixed ids let a second load update the same rows instead of adding new ones: the options are upserts on
-- ID, and rows added by hand (a grant) are left alone. Grants take their ids from the sequence, like the
-- access screen, and are added only when missing.
--
-- The region and branch filters of the dashboards feed the macros &REGIOES and &FILIAIS, not &REGIAO and
-- &FILIAL: a drill from a chart grouped by REGIAO then binds the clicked region to the target's parameter
-- :REGIAO instead of replacing the SQL fragment of the region filter.
SET client_encoding = 'UTF8';
SET client_min_messages = warning;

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
