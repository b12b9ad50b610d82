#!/usr/bin/python3
# A small host application to try Ecoterm on: a menu, a form with coloured
# input fields, a long list, a product catalogue walked with the arrow keys
# under a highlight bar, and a status line, in plain ANSI escapes.
import io
import os
import sys
import termios
import tty

# Unbuffered: every screen update must reach the terminal before a read.
out = io.TextIOWrapper(open(sys.stdout.fileno(), "wb", buffering=0, closefd=False),
                       encoding="cp1252", errors="replace", write_through=True)
inp = io.TextIOWrapper(sys.stdin.buffer, encoding="cp1252", errors="replace")

ESC = "\033"
NORMAL = ESC + "[0m"
TITLE = ESC + "[1;37;44m"
FIELD = ESC + "[30;46m"
LABEL = ESC + "[1;33m"

CIDADES = [
    "Aracaju", "Belém", "Belo Horizonte", "Boa Vista", "Brasília", "Campinas",
    "Campo Grande", "Caxias do Sul", "Cuiabá", "Curitiba", "Feira de Santana",
    "Florianópolis", "Fortaleza", "Goiânia", "Guarulhos", "Joinville",
    "João Pessoa", "Juiz de Fora", "Londrina", "Macapá", "Maceió", "Manaus",
    "Maringá", "Natal", "Niterói", "Osasco", "Palmas", "Pelotas", "Petrópolis",
    "Porto Alegre", "Porto Velho", "Recife", "Ribeirão Preto", "Rio Branco",
    "Rio de Janeiro", "Salvador", "Santos", "São Luís", "São Paulo",
    "Sorocaba", "Teresina", "Uberlândia", "Vitória",
]

PRODUTOS = [
    "Caneta azul", "Lápis preto", "Caderno de 96 folhas", "Borracha branca",
    "Régua de 30 cm", "Cola branca", "Tesoura sem ponta", "Grampeador",
    "Caixa de clipes", "Pasta com elástico", "Envelope pardo", "Papel sulfite",
    "Marca-texto amarelo", "Corretivo", "Apontador", "Agenda", "Calculadora",
    "Estojo", "Mochila", "Fita adesiva",
]
ITENS = 200
PAGINA = 20  # rows 3 to 22

clientes = []


# Each screen update goes out in one write when the program waits for the
# user, as curses programs send theirs.
pending = []


def w(text):
    pending.append(text)


def flush():
    out.write("".join(pending))
    pending.clear()


def at(row, column):
    return "%s[%d;%dH" % (ESC, row, column)


def clear():
    w(NORMAL + ESC + "[2J" + at(1, 1))


def title(text):
    w(at(1, 1) + TITLE + text.center(80)[:80] + NORMAL)


def status(text):
    w(at(24, 1) + ESC + "[7m" + text.ljust(79)[:79] + NORMAL)


def read_line():
    flush()
    line = inp.readline()
    if not line:
        sys.exit(0)
    return line.rstrip("\r\n").strip()


def ask(row, column, attribute=""):
    w(at(row, column) + attribute)
    answer = read_line()
    w(NORMAL)
    return answer


def wait_enter(row=22):
    w(at(row, 1) + ESC + "[K" + "Tecle Enter para voltar ao menu.")
    read_line()


def form():
    clear()
    title("Cadastro de cliente")
    status("Preencha cada campo e tecle Enter")
    fields = [("Nome", 30), ("Cidade", 20), ("Telefone", 15), ("E-mail", 30)]
    for i, (label, width) in enumerate(fields):
        row = 4 + 2 * i
        w(at(row, 3) + LABEL + label + ":" + NORMAL)
        w(at(row, 14) + FIELD + " " * width + NORMAL)
    values = []
    for i, (label, width) in enumerate(fields):
        values.append(ask(4 + 2 * i, 14, FIELD)[:width])
    clientes.append(values)
    w(at(14, 3) + "Cliente %s gravado com o número %d." % (values[0] or "sem nome", len(clientes)))
    wait_enter()


def long_list():
    page = 20
    for start in range(0, len(CIDADES), page):
        clear()
        title("Cidades atendidas (%d a %d de %d)" % (
            start + 1, min(start + page, len(CIDADES)), len(CIDADES)))
        for i, nome in enumerate(CIDADES[start:start + page]):
            w(at(3 + i, 3) + "%3d  %s" % (start + i + 1, nome))
        last = start + page >= len(CIDADES)
        status("Fim da lista: Enter volta ao menu" if last
               else "Enter: próxima página   S: sair da lista")
        w(at(23, 1) + "Comando: ")
        if read_line().upper() == "S" or last:
            return


def item_text(n):
    preco = 1.5 + (n * 37 % 100) / 10
    return ("Item %3d  %-24s R$ %6.2f" % (n, PRODUTOS[(n - 1) % len(PRODUTOS)], preco)).replace(".", ",")


def read_key():
    # One key from the terminal in cbreak mode: a letter, Enter, or the
    # arrow keys' escape sequences (ESC [ A, ESC O A).
    flush()
    data = os.read(0, 16)
    if not data:
        sys.exit(0)
    if data in (b"\x1b[A", b"\x1bOA"):
        return "up"
    if data in (b"\x1b[B", b"\x1bOB"):
        return "down"
    if data[:1] in (b"\r", b"\n"):
        return "enter"
    if data == b"\x1b":
        return "esc"
    return data.decode("cp1252", "replace")[:1].upper()


def catalogue():
    clear()
    title("Catálogo de produtos (%d itens)" % ITENS)
    status("Setas: anda   Enter: escolhe   S ou ESC: volta ao menu")
    top, current = 1, 1

    def row_of(n):
        return 3 + n - top

    def draw_item(n, highlighted):
        w(at(row_of(n), 3) + (ESC + "[7m" if highlighted else "") + item_text(n) + NORMAL)

    def draw_page():
        for n in range(top, top + PAGINA):
            w(at(row_of(n), 1) + ESC + "[K")
            if n <= ITENS:
                draw_item(n, n == current)

    draw_page()
    saved = termios.tcgetattr(0)
    tty.setcbreak(0)
    try:
        while True:
            w(at(row_of(current), 3))
            key = read_key()
            if key in ("up", "down"):
                step = 1 if key == "down" else -1
                if not 1 <= current + step <= ITENS:
                    w("\a")
                    continue
                previous, current = current, current + step
                if top <= current < top + PAGINA:
                    draw_item(previous, False)
                    draw_item(current, True)
                else:
                    top = current if step > 0 else current - PAGINA + 1
                    top = max(1, min(top, ITENS - PAGINA + 1)) if step < 0 else top
                    draw_page()
            elif key == "enter":
                w(at(23, 1) + ESC + "[K" + "Você escolheu o item %d: %s." % (
                    current, PRODUTOS[(current - 1) % len(PRODUTOS)]))
            elif key in ("esc", "S"):
                return
    finally:
        termios.tcsetattr(0, termios.TCSADRAIN, saved)


def list_clients():
    clear()
    title("Clientes cadastrados")
    status("%d cliente(s)" % len(clientes))
    if not clientes:
        w(at(4, 3) + "Nenhum cliente cadastrado ainda.")
    for i, (nome, cidade, telefone, email) in enumerate(clientes[:18]):
        w(at(4 + i, 3) + "%2d  %-30s %-20s %s" % (i + 1, nome, cidade, telefone))
    wait_enter()


def menu():
    while True:
        clear()
        title("Loja Exemplo - Menu principal")
        options = ["1  Cadastrar cliente", "2  Listar clientes", "3  Cidades atendidas",
                   "4  Catálogo de produtos", "0  Sair"]
        for i, option in enumerate(options):
            w(at(5 + 2 * i, 10) + option)
        status("Escolha uma opção e tecle Enter")
        w(at(16, 10) + "Opção: ")
        choice = read_line()
        if choice == "1":
            form()
        elif choice == "2":
            list_clients()
        elif choice == "3":
            long_list()
        elif choice == "4":
            catalogue()
        elif choice == "0":
            clear()
            w("Até logo!\r\n")
            flush()
            return


if __name__ == "__main__":
    try:
        menu()
    except (KeyboardInterrupt, BrokenPipeError):
        pass
