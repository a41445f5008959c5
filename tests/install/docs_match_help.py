#!/usr/bin/env python3
"""The files installed beside Tolvane's programs, against the programs.

Usage: docs_match_help.py GROUP --source DIR --built-man DIR --version V
                          --kelmctl PATH --kelm-sim PATH [--tolvane PATH]

GROUP is one of
  man_pages        each program's --help and its man page (data/man/*.scd) name
                   the same options with the same values, commands and
                   environment variables; each option in the man page is one
                   the program takes
  man_render       the built man pages render without a warning from man
  bash_completion  kelmctl's bash completion offers what kelmctl --help lists:
                   options, commands, rates, formats, and the ports that
                   kelmctl ports finds
  zsh_completion   the same for zsh
  desktop_files    the desktop entry and the metainfo pass their validators and
                   name the program, the icon and each other
  versions         the project's version is the package's and the metainfo's

Exits 0 when everything holds; 1 naming each mismatch and the file to mend;
77 when a tool the group needs is missing.
"""
import argparse
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
MAN_DIR = "data/man"
BASH_COMPLETION = "data/completion/kelmctl.bash"
ZSH_COMPLETION = "data/completion/_kelmctl"
DESKTOP = "data/org.tolvane.Tolvane.desktop"
METAINFO = "data/org.tolvane.Tolvane.metainfo.xml"
SCHEMES = ["tcp://", "rfc2217://"]

problems = []


def problem(text):
    problems.append(text)


def run(argv, env=None, timeout=20):
    return subprocess.run(argv, capture_output=True, text=True, env=env, timeout=timeout,
                          stdin=subprocess.DEVNULL)


# --- what --help says ------------------------------------------------------

# "  --port P            COM1..COM6 ..." or "  --no-wire-time    send ...": the
# option, its value (one word after a single blank) and its description.
OPTION_LINE = re.compile(r"^\s+(--[a-z][a-z0-9-]*)(?:[ =](\S+))?(?:\s{2,}(.*)|\s*$)")
# "  write-ao V1 V2 V3 V4  function 16 ..." inside the "commands:" block.
COMMAND_LINE = re.compile(r"^  ([a-z][a-z0-9-]*)((?: [A-Z][A-Z0-9]*)*)(?:\s{2,}|\s*$)")
ENVIRONMENT_WORD = re.compile(r"\bTOLVANE_[A-Za-z0-9_]*[A-Za-z0-9]")


class Help:
    def __init__(self, program, text):
        self.program = program
        self.text = text
        lines = text.splitlines()
        self.usage = re.sub(r"^usage:\s*", "", lines[0].strip(), flags=re.I) if lines else ""
        self.options = {}  # name -> (value or None, description)
        for line in lines:
            m = OPTION_LINE.match(line)
            if m:
                self.options[m.group(1)] = (m.group(2), (m.group(3) or "").strip())
        self.commands = {}  # name -> "V1 V2 V3 V4"
        in_commands = False
        for line in lines:
            if re.match(r"^commands:\s*$", line):
                in_commands = True
            elif in_commands and not line.strip():
                in_commands = False
            elif in_commands:
                m = COMMAND_LINE.match(line)
                if m:
                    self.commands[m.group(1)] = m.group(2).strip()
        self.environment = set(ENVIRONMENT_WORD.findall(text))

    def numbers_of(self, option):
        """The rates of "--baud B  38400 28800 ... (default 19200)", in order."""
        description = self.options.get(option, (None, ""))[1]
        description = re.sub(r"\(default[^)]*\)", "", description)
        return re.findall(r"\b\d{3,}\b", description)

    def choices_of(self, option):
        """The choices of "--format F  text | json | csv  (default text)"."""
        description = self.options.get(option, (None, ""))[1]
        description = re.sub(r"\(default[^)]*\)", "", description)
        return [w.strip() for w in description.split("|") if w.strip()]

    def only_for(self, option):
        """The command an option belongs to ("watch: stop after N"), or None."""
        description = self.options[option][1]
        m = re.match(r"^([a-z][a-z0-9-]*):", description)
        return m.group(1) if m and m.group(1) in self.commands else None


def read_help(program, path):
    result = run([path, "--help"])
    if result.returncode != 0:
        problem(f"{program} --help exited {result.returncode}: {result.stderr.strip()}")
    return Help(program, result.stdout)


# --- what the man page (scdoc source) says ---------------------------------


def plain(text):
    """scdoc markup taken away: *bold*, _underlined_ (not in TOLVANE_COMn), \\ escapes."""
    text = text.replace("*", "")
    text = re.sub(r"(?<![A-Za-z0-9])_|_(?![A-Za-z0-9])", "", text)
    return re.sub(r"\\(.)", r"\1", text).strip()


class ManPage:
    def __init__(self, path):
        self.path = path
        self.sections = {}
        self.title = ""
        current = None
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        if lines:
            self.title = lines[0].split()[0] if lines[0].split() else ""
        for line in lines[1:]:
            if line.startswith("# "):
                current = line[2:].strip()
                self.sections[current] = []
            elif current is not None:
                self.sections[current].append(line)

    def items(self, section):
        """A definition list's items: {plain header: body text}. An item is a
        line at the margin followed by lines indented with a tab."""
        lines = self.sections.get(section, [])
        items = {}
        for i, line in enumerate(lines):
            if not line or line[0] in " \t" or not line.startswith("*"):
                continue
            body = []
            for following in lines[i + 1:]:
                if not following.startswith("\t"):
                    break
                body.append(following.strip())
            if body:
                items[plain(line)] = " ".join(body)
        return items

    def options(self):
        """{"--port": ("P", body)} from the OPTIONS section."""
        result = {}
        for header, body in self.items("OPTIONS").items():
            name, _, value = header.partition(" ")
            result[name] = (value.strip() or None, body)
        return result

    def synopsis(self):
        for line in self.sections.get("SYNOPSIS", []):
            if line.strip():
                return plain(line)
        return ""


def shown(value):
    return f" {value}" if value else " (nothing after it)"


def takes_option(program, path, option):
    """True unless the program calls the option unknown. Two made-up options
    follow it, so that the run stops at the parser whether the option takes a
    value or not: nothing is opened or served."""
    result = run([path, option, "--zz-not-an-option", "--zz-not-an-option-either"])
    said = result.stdout + result.stderr
    return not re.search(r"unknown option\W+" + re.escape(option) + r"(?![\w-])", said)


def check_man_page(args, program, path):
    man_path = os.path.join(args.source, MAN_DIR, program + ".1.scd")
    where = os.path.join(MAN_DIR, program + ".1.scd")
    if not os.path.exists(man_path):
        problem(f"{where} is missing: {program} needs a man page")
        return
    help_ = read_help(program, path)
    man = ManPage(man_path)
    if man.title != f"{program}(1)":
        problem(f"{where} is titled {man.title!r}, not {program}(1)")
    if help_.usage.lower().split() != man.synopsis().lower().split():
        problem(f"{where}: SYNOPSIS says {man.synopsis()!r}, {program} --help says "
                f"{help_.usage!r}")

    documented = man.options()
    for name, (value, _) in help_.options.items():
        if name not in documented:
            problem(f"{program} --help lists {name}{shown(value)}, but {where} has no item for "
                    f"it under OPTIONS: add \"*{name}*{' _' + value + '_' if value else ''}\" "
                    f"with a tab-indented description")
        elif documented[name][0] != value:
            problem(f"{where} documents {name}{shown(documented[name][0])}, {program} --help "
                    f"{name}{shown(value)}: make them the same")
    for name in documented:
        if name not in help_.options:
            problem(f"{where} documents {name} under OPTIONS, but {program} --help does not "
                    f"list it: add it to --help or take it out of the man page")
        if program != "tolvane" and not takes_option(program, path, name):
            problem(f"{where} documents {name}, but {program} calls it an unknown option")

    for option in ("--baud",):
        for rate in help_.numbers_of(option):
            if option in documented and rate not in documented[option][1]:
                problem(f"{where}: {option} does not mention the rate {rate} that "
                        f"{program} --help lists")

    if help_.commands or "COMMANDS" in man.sections:
        commands = man.items("COMMANDS")
        man_commands = {h.partition(" ")[0]: h.partition(" ")[2].strip() for h in commands}
        for name, arguments in help_.commands.items():
            if name not in man_commands:
                problem(f"{program} --help lists the command {name} {arguments}, but {where} "
                        f"has no item for it under COMMANDS")
            elif man_commands[name] != arguments:
                problem(f"{where} documents the command {name}{shown(man_commands[name])}, "
                        f"{program} --help {name}{shown(arguments)}: make them the same")
        for name in man_commands:
            if name not in help_.commands:
                problem(f"{where} documents the command {name}, which {program} --help does not "
                        f"list")

    environment = {plain(h) for h in man.items("ENVIRONMENT")}
    for variable in sorted(help_.environment):
        if variable not in environment:
            problem(f"{program} --help names {variable}, but {where} has no item for it under "
                    f"ENVIRONMENT")
    if not help_.options:
        problem(f"{program} --help lists no option at all: is its layout still "
                f"\"  --name VALUE  description\"?")


def programs(args):
    found = [("kelmctl", args.kelmctl), ("kelm-sim", args.kelm_sim)]
    if args.tolvane:
        found.append(("tolvane", args.tolvane))
    else:
        print("note: tolvane was not built (TOLVANE_GUI=OFF); its man page is not checked")
    return found


def group_man_pages(args):
    for program, path in programs(args):
        check_man_page(args, program, path)


def group_man_render(args):
    if not shutil.which("man"):
        return "man (man-db) is not installed"
    pages = [program + ".1" for program, _ in programs(args)]
    missing = [p for p in pages if not os.path.exists(os.path.join(args.built_man, p))]
    if missing:
        return f"{', '.join(missing)} not built (scdoc is not installed)"
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    for page in pages:
        # What lintian runs for its manpage-has-errors-from-man check.
        result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                      os.path.join(args.built_man, page)], env=env)
        warnings = result.stderr.strip()
        if result.returncode != 0 or warnings:
            problem(f"man warns about {page} (from {MAN_DIR}/{page}.scd): {warnings}")
    return None


# --- completion ------------------------------------------------------------


class Expected:
    """What the completion must offer, from kelmctl's --help and ports."""

    def __init__(self, args, env):
        self.help = read_help("kelmctl", args.kelmctl)
        self.options = sorted(self.help.options)
        self.commands = sorted(self.help.commands)
        self.rates = self.help.numbers_of("--baud")
        self.formats = self.help.choices_of("--format")
        self.ports = sorted(set(self.found_ports(args.kelmctl, env)) | set(SCHEMES))
        if len(self.rates) != 6:
            problem(f"kelmctl --help lists {len(self.rates)} rates under --baud, not six: "
                    f"{self.rates}")
        if not self.formats:
            problem("kelmctl --help lists no choices under --format")

    def options_for(self, command):
        return sorted(o for o in self.options if self.help.only_for(o) in (None, command))

    @staticmethod
    def found_ports(kelmctl, env):
        result = run([kelmctl, "--format", "csv", "ports"], env=env)
        names = []
        for row in result.stdout.splitlines()[1:]:
            com, device, by_id = (row.split(",") + ["", "", ""])[:3]
            if not device:
                continue
            names += [n for n in (com, device, by_id) if n]
        return names

    def cases(self):
        """(what is typed, what must be offered); the last word is completed."""
        cases = [(["kelmctl", ""], self.commands),
                 (["kelmctl", "--"], self.options),
                 (["kelmctl", "--baud", ""], self.rates),
                 (["kelmctl", "set-baud", ""], self.rates),
                 (["kelmctl", "--format", ""], self.formats),
                 (["kelmctl", "--port", ""], self.ports),
                 (["kelmctl", "--port", "COM1", "--quiet", "re"],
                  [c for c in self.commands if c.startswith("re")])]
        # After a command, its own options and those of every command.
        cases += [(["kelmctl", c, "--"], self.options_for(c)) for c in self.commands]
        return cases


def completion_env(args, tmp):
    """kelmctl on PATH as typed by a user, and one port set by TOLVANE_COM2 so
    that the port list holds a known name besides what this machine has."""
    bin_dir = os.path.join(tmp, "bin")
    os.makedirs(bin_dir)
    os.symlink(os.path.abspath(args.kelmctl), os.path.join(bin_dir, "kelmctl"))
    env = {k: v for k, v in os.environ.items() if not k.startswith("TOLVANE_COM")}
    env.update(PATH=bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"), HOME=tmp,
               TOLVANE_COM2=os.path.join(tmp, "port-two"))
    return env


def compare(shell, typed, offered, expected, fix):
    if sorted(set(offered)) != sorted(set(expected)):
        missing = sorted(set(expected) - set(offered))
        extra = sorted(set(offered) - set(expected))
        text = f"{shell} completion of {' '.join(typed)!r}<TAB>"
        if missing:
            text += f" lacks {missing}"
        if extra:
            text += f"{' and' if missing else ''} offers {extra}, which kelmctl does not list"
        problem(text + f": mend {fix}")


BASH_DRIVER = r'''
source /usr/share/bash-completion/bash_completion
source "$1"
complete_words() {
  COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _kelmctl kelmctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
  printf '%s\n' "--end--"
}
'''


def group_bash_completion(args):
    if not os.path.exists("/usr/share/bash-completion/bash_completion"):
        return "bash-completion is not installed"
    with tempfile.TemporaryDirectory() as tmp:
        env = completion_env(args, tmp)
        expected = Expected(args, env)
        cases = expected.cases()
        script = BASH_DRIVER + "".join(
            "complete_words " + " ".join("'" + w + "'" for w in typed) + "\n"
            for typed, _ in cases)
        result = run(["bash", "--norc", "--noprofile", "-c", script, "bash",
                      os.path.join(args.source, BASH_COMPLETION)], env=env)
        if result.returncode != 0 or result.stderr.strip():
            problem(f"bash completion failed: exit {result.returncode}: {result.stderr.strip()}")
        answers = result.stdout.split("--end--\n")
        for i, (typed, wanted) in enumerate(cases):
            offered = [w for w in answers[i].splitlines() if w] if i < len(answers) else []
            compare("bash", typed, offered, wanted, BASH_COMPLETION)
    return None


# zsh: an interactive zsh on a pseudo terminal, with compadd wrapped so that
# every candidate the completion offers is written to a file. Tab runs a
# widget that completes and then marks the end in that file; Ctrl-U empties
# the line for the next case (no signal, which would flush what is typed).
ZSH_SETUP = r'''
PS1='> '; unsetopt beep; setopt interactive_comments; bindkey -e
fpath=({completion_dir} $fpath)
autoload -Uz compinit && compinit -u -D
compadd() {{
  # Calls that only ask (-O, -A, -D) are passed on as they are.
  if [[ ${{(j: :)@[1,(i)(-|--)]}} == *-(O|A|D)* ]]; then builtin compadd "$@"; return; fi
  local -a __offered
  builtin compadd -O __offered "$@"
  (( $#__offered )) && print -rl -- $__offered >> {out}
  builtin compadd "$@"
}}
__complete_and_mark() {{ zle complete-word; print -r -- --end-- >> {out} }}
zle -N __complete_and_mark
bindkey '^I' __complete_and_mark
print -r -- re''ady
'''


class Zsh:
    def __init__(self, completion_dir, out, env):
        self.out = out
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe("zsh", ["zsh", "-f", "-i"], dict(env, TERM="xterm"))
        self.send(ZSH_SETUP.format(completion_dir=completion_dir, out=out))
        self.read_until(b"ready", 20)

    def send(self, text):
        os.write(self.fd, text.encode())

    def read_until(self, marker, seconds):
        seen = b""
        end = time.monotonic() + seconds
        while marker not in seen and time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                try:
                    seen += os.read(self.fd, 4096)
                except OSError:
                    break
        return marker in seen

    def complete(self, typed):
        open(self.out, "w").close()
        self.send(" ".join(typed) + "\t")
        end = time.monotonic() + 20
        text = ""
        while "--end--" not in text and time.monotonic() < end:
            self.read_until(b"\0", 0.005)  # drain the screen meanwhile; look again soon
            with open(self.out) as f:
                text = f.read()
        self.send("\x15")  # Ctrl-U: an empty line for the next case
        if "--end--" not in text:
            problem(f"zsh did not finish completing {' '.join(typed)!r} within 20 s")
        return [w for w in text.split("--end--")[0].splitlines() if w]

    def close(self):
        try:
            self.send("exit\n")
            for _ in range(50):
                if os.waitpid(self.pid, os.WNOHANG)[0]:
                    return
                time.sleep(0.05)
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        except (OSError, ChildProcessError):
            pass


def group_zsh_completion(args):
    if not shutil.which("zsh"):
        return "zsh is not installed"
    result = run(["zsh", "-n", os.path.join(args.source, ZSH_COMPLETION)])
    if result.returncode != 0:
        problem(f"{ZSH_COMPLETION} does not parse: {result.stderr.strip()}")
        return None
    with tempfile.TemporaryDirectory() as tmp:
        env = completion_env(args, tmp)
        expected = Expected(args, env)
        completion_dir = os.path.join(tmp, "completion")
        os.makedirs(completion_dir)
        shutil.copy(os.path.join(args.source, ZSH_COMPLETION), completion_dir)
        shell = Zsh(completion_dir, os.path.join(tmp, "offered"), env)
        try:
            for typed, wanted in expected.cases():
                compare("zsh", typed, shell.complete(typed), wanted, ZSH_COMPLETION)
        finally:
            shell.close()
    return None


# --- desktop entry, metainfo, versions -------------------------------------


def desktop_entry(path):
    entry = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, sep, value = line.strip().partition("=")
            if sep and key not in entry:
                entry[key] = value
    return entry


def group_desktop_files(args):
    desktop = os.path.join(args.source, DESKTOP)
    metainfo = os.path.join(args.source, METAINFO)
    for tool in ("desktop-file-validate", "appstreamcli"):
        if not shutil.which(tool):
            return f"{tool} is not installed"
    for argv in (["desktop-file-validate", desktop],
                 ["appstreamcli", "validate", "--no-net", "--explain", metainfo]):
        result = run(argv)
        if result.returncode != 0 or (argv[0] == "desktop-file-validate" and result.stdout):
            problem(f"{' '.join(argv[:2])} fails on {os.path.basename(argv[-1])}:\n"
                    f"{result.stdout}{result.stderr}")
    entry = desktop_entry(desktop)
    if entry.get("Exec", "").split()[:1] != ["tolvane"]:
        problem(f"{DESKTOP}: Exec={entry.get('Exec')} does not start tolvane")
    icon = entry.get("Icon", "")
    if not os.path.exists(os.path.join(args.source, "data/icons", icon + ".svg")):
        problem(f"{DESKTOP}: Icon={icon}, but data/icons/{icon}.svg does not exist")
    with open(metainfo, encoding="utf-8") as f:
        xml = f.read()
    launchable = re.search(r'<launchable type="desktop-id">([^<]+)</launchable>', xml)
    if not launchable or launchable.group(1) != os.path.basename(DESKTOP):
        problem(f"{METAINFO}: its launchable is not {os.path.basename(DESKTOP)}")
    with open(os.path.join(args.source, "window/main.cpp"), encoding="utf-8") as f:
        name = re.search(r'setDesktopFileName\(QStringLiteral\("([^"]+)"\)\)', f.read())
    if not name or name.group(1) + ".desktop" != os.path.basename(DESKTOP):
        problem(f"window/main.cpp does not name {os.path.basename(DESKTOP)} as its desktop file")
    return None


def group_versions(args):
    with open(os.path.join(args.source, "debian/changelog"), encoding="utf-8") as f:
        m = re.match(r"^tolvane \(([^)]+)\)", f.readline())
    package = m.group(1) if m else None
    with open(os.path.join(args.source, METAINFO), encoding="utf-8") as f:
        m = re.search(r'<release version="([^"]+)"', f.read())
    metainfo = m.group(1) if m else None
    if package != args.version:
        problem(f"debian/changelog's newest entry is {package}, the project (CMakeLists.txt) is "
                f"{args.version}: add an entry (dch -v {args.version})")
    if metainfo != args.version:
        problem(f"{METAINFO}'s newest release is {metainfo}, the project is {args.version}")


GROUPS = {
    "man_pages": group_man_pages,
    "man_render": group_man_render,
    "bash_completion": group_bash_completion,
    "zsh_completion": group_zsh_completion,
    "desktop_files": group_desktop_files,
    "versions": group_versions,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("group", choices=sorted(GROUPS))
    parser.add_argument("--source", required=True)
    parser.add_argument("--built-man", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--kelmctl", required=True)
    parser.add_argument("--kelm-sim", required=True)
    parser.add_argument("--tolvane")
    args = parser.parse_args()
    skipped = GROUPS[args.group](args)
    for text in problems:
        print("FAIL: " + text)
    if problems:
        return 1
    if skipped:
        print(f"SKIP: {skipped}")
        return SKIP
    print(f"{args.group}: everything matches")
    return 0


if __name__ == "__main__":
    sys.exit(main())
