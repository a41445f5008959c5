# bash completion for kelmctl                              -*- shell-script -*-
# Installed as bash-completion/completions/kelmctl. tests/install checks it
# against `kelmctl --help`: an option, command or rate added there must be
# added here (and to _kelmctl for zsh, and to kelmctl.1).

# The ports `kelmctl ports` finds now (each COMn that stands for one, its device
# and by-id name), and the two network schemes. $1 is kelmctl as typed.
_kelmctl_ports() {
  local com device by_id _label
  while IFS=, read -r com device by_id _label; do
    [[ $com == com || -z $device ]] && continue
    [[ -n $com ]] && printf '%s\n' "$com"
    printf '%s\n' "$device"
    [[ -n $by_id ]] && printf '%s\n' "$by_id"
  done < <("$1" --format csv ports 2>/dev/null)
  printf '%s\n' tcp:// rfc2217://
}

_kelmctl() {
  local cur prev words cword split
  _init_completion -s -n : || return
  local global=(--port --baud --address --format --trace --quiet --profile --help
    --rs485 --rts-on-send --rts-after-send --delay-before --delay-after --rx-during-tx
    --echo --low-latency)
  local for_watch=(--count --interval --allow-loss --reconnect) for_wait=(--timeout)
  local for_write_ao=(--eu)
  local commands=(ports read watch write-ao set-address set-baud scan wait)
  local rates=(38400 28800 19200 14400 9600 4800) formats=(text json csv)

  # The command is the first word that is neither an option nor its value.
  # Options may stand after it too; "--" ends them (a value may be negative).
  local i word command="" arguments=0 options_ended=""
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    if [[ -z $options_ended ]]; then
      case $word in
        --) options_ended=1; continue ;;
        --port | --baud | --address | --format | --trace | --count | --interval | --timeout | \
          --allow-loss | --delay-before | --delay-after | --profile)
          ((i++)); continue ;;
        -*) continue ;;
      esac
    fi
    if [[ -z $command ]]; then command=$word; else ((arguments++)); fi
  done

  if [[ -z $options_ended ]]; then
    case $prev in
      --port)
        local IFS=$'\n'
        COMPREPLY=($(compgen -W "$(_kelmctl_ports "$1")" -- "$cur"))
        # A scheme alone wants its HOST:PORT typed right after it.
        local reply schemes_only=${#COMPREPLY[@]}
        for reply in "${COMPREPLY[@]}"; do [[ $reply == *:// ]] || schemes_only=0; done
        ((schemes_only)) && compopt -o nospace
        __ltrim_colon_completions "$cur"
        return ;;
      --baud) COMPREPLY=($(compgen -W "${rates[*]}" -- "$cur")); return ;;
      --format) COMPREPLY=($(compgen -W "${formats[*]}" -- "$cur")); return ;;
      --trace) _filedir; COMPREPLY+=($(compgen -W "-" -- "$cur")); return ;;
      --profile) _filedir json; return ;;
      --address | --count | --interval | --timeout | --allow-loss | --delay-before | \
        --delay-after) return ;;
    esac
    $split && return
  fi

  if [[ -z $options_ended && $cur == -* ]]; then
    local options=("${global[@]}")
    case $command in
      "") options+=("${for_watch[@]}" "${for_wait[@]}" "${for_write_ao[@]}") ;;
      watch) options+=("${for_watch[@]}") ;;
      wait) options+=("${for_wait[@]}") ;;
      write-ao) options+=("${for_write_ao[@]}") ;;
    esac
    COMPREPLY=($(compgen -W "${options[*]}" -- "$cur"))
    return
  fi

  if [[ -z $command ]]; then
    COMPREPLY=($(compgen -W "${commands[*]}" -- "$cur"))
  elif [[ $command == set-baud && $arguments == 0 ]]; then
    COMPREPLY=($(compgen -W "${rates[*]}" -- "$cur"))
  fi
} && complete -F _kelmctl kelmctl

# ex: filetype=sh
