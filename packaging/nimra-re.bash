# bash completion for nimra-re, the command line of Nimra正则调试
_nimra_re()
{
    local cur prev words cword
    _init_completion || return

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
        match | replace | flavors | convert | explain | check | codegen | test)
            command=${words[i]}
            break
            ;;
        esac
    done

    case "$prev" in
    --flavor | --to)
        COMPREPLY=($(compgen -W 'pcre2 php javascript python java go ruby re2' -- "$cur"))
        return
        ;;
    --color)
        COMPREPLY=($(compgen -W 'never always auto' -- "$cur"))
        return
        ;;
    --lang)
        COMPREPLY=($(compgen -W 'java python golang php js c# ruby e4a 易语言' -- "$cur"))
        return
        ;;
    --junit)
        _filedir xml
        return
        ;;
    esac
    [[ $cur == --color=* ]] && {
        COMPREPLY=($(compgen -W 'never always auto' -- "${cur#--color=}"))
        return
    }

    local options
    case "$command" in
    "") options='match replace flavors convert explain check codegen test --help --version' ;;
    match) options='-g --global -m --multiline -i --ignore-case --flavor -o --only-matching --count --json --color --help' ;;
    replace) options='-g --global -m --multiline -i --ignore-case --flavor --help' ;;
    flavors) options='-g --global -m --multiline -i --ignore-case --flavor --json --help' ;;
    convert) options='-g --global -m --multiline -i --ignore-case --to --help' ;;
    check) options='-m --multiline -i --ignore-case --flavor --json --portability --help' ;;
    explain) options='-m --multiline -i --ignore-case --json --help' ;;
    codegen) options='--lang --list --help' ;;
    test) options='--junit --help' ;;
    esac
    if [[ -z $command || $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    case "$command" in
    match | replace | flavors | convert) _filedir ;;
    test) _filedir json ;;
    esac
} &&
    complete -F _nimra_re nimra-re
