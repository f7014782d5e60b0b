# bash completion for the Solvane programs (soldrive, solmount, solbuild, twk, solhost).
# Options are read from the program's own --help, so completion never falls
# behind the program.

_solvane_words() {
    "$@" --help 2>/dev/null | grep -oE -- '(^|[[:space:]])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' \t' | sort -u
}

# Subcommands are the first word of the indented lines under "Subcommands:"
# (solhost calls them "Verbs:").
_solvane_subcommands() {
    "$1" --help 2>/dev/null | awk '/^(Subcommands|Verbs):/{on=1; next} on && /^  [a-z]/{print $1} on && /^$/{on=0}'
}

_solvane() {
    local cur prog sub
    cur=${COMP_WORDS[COMP_CWORD]}
    prog=${COMP_WORDS[0]}
    case $prog in
    solmount)
        if [[ $cur == /* && ${#cur} -le 3 ]]; then
            COMPREPLY=($(compgen -W '/E /V /D: /U: /S: /A: /?' -- "$cur"))
        else
            COMPREPLY=($(compgen -f -X '!*.@(twk|TWK)' -- "$cur") $(compgen -d -- "$cur"))
        fi
        return ;;
    twk | solhost)
        if [[ $COMP_CWORD -eq 1 ]]; then
            COMPREPLY=($(compgen -W "$(_solvane_subcommands "$prog") --help" -- "$cur"))
            return
        fi
        sub=${COMP_WORDS[1]} ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_solvane_words "$prog" $sub)" -- "$cur"))
    elif [[ ${COMP_WORDS[COMP_CWORD-1]} == --tls ]]; then
        COMPREPLY=($(compgen -W 'off on require' -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

complete -o filenames -F _solvane soldrive solmount solbuild twk solhost
