# bash completion for telmaron-cli
#
# Every command sits in one line of _telmaron_cli_table: its name, its
# subcommands and its own options. A new command is a new line here (and a
# section in telmaron-cli.1).

_telmaron_cli_table=(
    # command    | subcommands      | options of the command
    "find        |                  |"
    "status      |                  |"
    "photo       |                  |"
    "record      | start stop       |"
    "timelapse   | start stop       |"
    "zoom        | in out           |"
    "files       | list get delete  | --videos --photos --all --to --existing"
    "sync        |                  | --to --videos --photos --again --by-day --dry-run"
    "autosync    | add list remove run | --to --videos --photos --by-day --device --once"
    "settings    | get set          |"
    "clock       | get set          |"
    "cloud       | get set          |"
    "format      |                  | --yes --only-if-synced"
    "reset       |                  | --yes"
    "quad        | scan             | --timeout"
    "snapshot    |                  | --rtp-port --out --timeout"
    "live        |                  | --rtp-port --seconds --save-h264 --save-wav --record --serve-rtsp"
)
_telmaron_cli_global_options="--camera-address --password --password-file --password-stdin --http-port --rtsp-port --cloud-mask --json --verbose --help"
# Options that take the next word as their value.
_telmaron_cli_value_options="--camera-address --password --password-file --http-port --rtsp-port --cloud-mask --to --existing --out
    --timeout --seconds --save-h264 --save-wav --record --serve-rtsp --rtp-port --only-if-synced --device"
_telmaron_cli_settings_keys="Sound= VIDEO_MODE= PHOTO_MODE= Time= ID= Password="
_telmaron_cli_cloud_keys="Ustream.USERNAME= Ustream.PASSWORD= Ustream.EMAIL= Ustream.NEW= Youtube.USERNAME=
    Youtube.PASSWORD= AP1.SSID= AP1.PASSWORD= AP1.CIPHER= AP1.CloudACTIVE= AP1="

# Prints field 1 (subcommands) or 2 (options) of a command's line; nothing
# for a command not in the table.
_telmaron_cli_field()
{
    local line name fields
    for line in "${_telmaron_cli_table[@]}"; do
        IFS='|' read -r -a fields <<<"$line"
        name=${fields[0]// /}
        if [[ $name == "$1" ]]; then
            echo ${fields[$2]}
            return
        fi
    done
}

_telmaron_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" subcommand="" i word line
    COMPREPLY=()

    # The command and its subcommand: the first words that are neither
    # options nor option values.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -* ]]; then
            [[ " ${_telmaron_cli_value_options//$'\n'/ } " == *" $word "* ]] && ((i++))
            continue
        fi
        if [[ -z $command ]]; then
            command=$word
        elif [[ -z $subcommand ]]; then
            subcommand=$word
        fi
    done

    case $prev in
    --to | --only-if-synced)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return
        ;;
    --out | --save-h264 | --save-wav | --record | --password-file)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --existing)
        mapfile -t COMPREPLY < <(compgen -W "ask skip replace" -- "$cur")
        return
        ;;
    --camera-address | --password | --http-port | --rtsp-port | --cloud-mask | --timeout | --seconds | --rtp-port | --device)
        return
        ;;
    esac

    if [[ $cur == -* ]]; then
        local options=$_telmaron_cli_global_options
        if [[ -z $command ]]; then
            options+=" --version"
        else
            options+=" $(_telmaron_cli_field "$command" 2)"
        fi
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi

    if [[ -z $command ]]; then
        local commands=""
        for line in "${_telmaron_cli_table[@]}"; do
            commands+=" ${line%%|*}"
        done
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return
    fi

    if [[ -z $subcommand ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_telmaron_cli_field "$command" 1)" -- "$cur")
        return
    fi

    # KEY=VALUE arguments: the key, then the value is the user's.
    if [[ $subcommand == set && $cur != *=* ]]; then
        case $command in
        settings) mapfile -t COMPREPLY < <(compgen -W "$_telmaron_cli_settings_keys" -- "$cur") ;;
        cloud) mapfile -t COMPREPLY < <(compgen -W "$_telmaron_cli_cloud_keys" -- "$cur") ;;
        esac
        [[ ${#COMPREPLY[@]} -gt 0 ]] && compopt -o nospace 2>/dev/null
    fi
} && complete -F _telmaron_cli telmaron-cli
