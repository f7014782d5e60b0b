# bash completion for the Solvane programs (soldrive, solmount, solbuild, twk,
# solhost, solcd, solplay). Options and verbs are read from the program's own
# --help, so completion never falls behind the program; drive letters from the
# host root ($SOLVANE_ROOT).

_solvane_words() {
    "$@" --help 2>/dev/null | grep -oE -- '(^|[[:space:]])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' \t' | sort -u
}

# Subcommands are the first word of the indented lines under "Subcommands:"
# (solhost calls them "Verbs:").
_solvane_subcommands() {
    "$@" --help 2>/dev/null | awk '/^(Subcommands|Verbs):/{on=1; next} on && /^  [a-z]/{print $1} on && /^$/{on=0}'
}

# The virtual drives' letters, as the running drive service reports them
# ("E:  slot 1 ..."; nothing while it is not running, and nothing starts it).
_solvane_virtual_letters() {
    solhost drive list 2>/dev/null | sed -n 's/^\([A-Z]\):  slot.*/\1/p'
}

# The letters of the DOS drive map (folders, disc images, CD devices and,
# while the service runs, the virtual drives): the first part of the list.
_solvane_mapped_letters() {
    solhost drive list 2>/dev/null | sed -n '/^$/q; s/^\([A-Z]\):  .*/\1/p'
}

# Drive letters as "X:" (or with a prefix: "/D:X").
_solvane_drives() {
    local kind=$1 prefix=${2:-} letters
    case $kind in
    virtual) letters=$(_solvane_virtual_letters) ;;
    mapped) letters=$(_solvane_mapped_letters) ;;
    *) letters=$(_solvane_virtual_letters; _solvane_mapped_letters) ;;
    esac
    local letter
    for letter in $(printf '%s\n' $letters | sort -u); do
        if [[ -n $prefix ]]; then printf '%s%s\n' "$prefix" "$letter"; else printf '%s:\n' "$letter"; fi
    done
}

_solvane() {
    local cur prev prog sub
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    prog=${COMP_WORDS[0]##*/}
    case $prog in
    solmount)
        case $cur in
        /[Dd]:*) COMPREPLY=($(compgen -W "$(_solvane_drives virtual /D:)" -- "${cur^^}")) ;;
        /* | '') if [[ $cur == /* && ${#cur} -le 3 ]]; then
                COMPREPLY=($(compgen -W '/E /V /D: /U: /S: /A: /?' -- "$cur"))
            else
                COMPREPLY=($(compgen -f -X '!*.@(twk|TWK)' -- "$cur") $(compgen -d -- "$cur"))
            fi ;;
        *) COMPREPLY=($(compgen -f -X '!*.@(twk|TWK)' -- "$cur") $(compgen -d -- "$cur")) ;;
        esac
        return ;;
    solcd)
        if [[ $COMP_CWORD -eq 1 ]]; then
            COMPREPLY=($(compgen -W "$(_solvane_drives virtual) --help" -- "${cur^^}"))
        elif [[ $COMP_CWORD -eq 2 ]]; then
            COMPREPLY=($(compgen -W "$(_solvane_subcommands solcd) --help" -- "$cur"))
        fi
        return ;;
    solplay)
        COMPREPLY=($(compgen -W '--help' -- "$cur"))
        return ;;
    solbuild)
        if [[ $prev == --job ]]; then
            COMPREPLY=($(compgen -W "$(_solvane_drives all)" -- "${cur^^}"))
            return
        fi ;;
    solhost)
        if [[ $COMP_CWORD -eq 1 ]]; then
            COMPREPLY=($(compgen -W "$(_solvane_subcommands solhost) --help" -- "$cur"))
            return
        fi
        sub=${COMP_WORDS[1]}
        if [[ $sub == drive ]]; then
            if [[ $COMP_CWORD -eq 2 ]]; then
                COMPREPLY=($(compgen -W 'list add remove open --help' -- "$cur"))
                return
            fi
            if [[ $COMP_CWORD -eq 3 ]]; then
                case ${COMP_WORDS[2]} in
                remove | open) COMPREPLY=($(compgen -W "$(_solvane_drives mapped)" -- "${cur^^}")) ;;
                esac
                return
            fi
            case $prev in
            --type) COMPREPLY=($(compgen -W 'fixed removable remote cdrom ramdisk' -- "$cur")); return ;;
            --dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--dir --cdrom --type --label --help' -- "$cur"))
                return
            fi
        fi ;;
    twk)
        if [[ $COMP_CWORD -eq 1 ]]; then
            COMPREPLY=($(compgen -W "$(_solvane_subcommands twk) --help" -- "$cur"))
            return
        fi
        sub=${COMP_WORDS[1]} ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_solvane_words "$prog" $sub)" -- "$cur"))
    elif [[ $prev == --tls ]]; then
        COMPREPLY=($(compgen -W 'off on require' -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

complete -o filenames -F _solvane soldrive solmount solbuild twk solhost solcd solplay
