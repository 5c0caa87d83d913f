-- The host system's user table as CorvaneBI finds it at a customer: CorvaneBI only reads it.
-- Passwords are in the clear (Senha_Criptografada=N); README.md lists them.
SET client_encoding = 'UTF8';
SET client_min_messages = warning;

DROP TABLE IF EXISTS usuarios;

CREATE TABLE usuarios (
  seq_pla_usuario VARCHAR(10) PRIMARY KEY,
  nome_usuario    VARCHAR(100),
  apelido         VARCHAR(30),
  senha_usuario   VARCHAR(100),
  nivel_acesso    VARCHAR(1),
  email           VARCHAR(100)
);

INSERT INTO usuarios (seq_pla_usuario, nome_usuario, apelido, senha_usuario, nivel_acesso, email) VALUES
  ('1', 'Administrador do Sistema', 'ADMIN',  'admin123',  '9',  'admin@example.com'),
  ('2', 'Maria Aparecida Souza',    'MARIA',  'maria123',  '1',  'maria.souza@example.com'),
  ('3', 'João Carlos Pereira',      'JOAO',   'joao123',   '1',  'joao.pereira@example.com'),
  ('4', 'Ana Beatriz Lima',         'ANA',    'ana123',    '1',  'ana.lima@example.com'),
  ('5', 'Carlos Eduardo Mendes',    'CARLOS', 'carlos123', 'X',  'carlos.mendes@example.com'),
  ('6', 'Paula Regina Ramos',       'PAULA',  'paula123',  NULL, 'paula.ramos@example.com');
