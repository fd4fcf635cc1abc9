# Bash completion for patch: its long options, the fixed words some of them
# take, and file or directory names elsewhere.

_patch() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local long_options="--3way --atomic --backup --backup-if-mismatch --basename-prefix --batch --binary --context --directory --dry-run --ed --force --forward --fuzz --get --help --ifdef --ignore-whitespace --input --merge --no-backup-if-mismatch --normal --output --posix --prefix --quiet --quoting-style --reject-file --reject-format --remove-empty-files --report --reverse --set-time --set-utc --silent --skip-applied --stop-on-failure --strip --suffix --unified --verbose --version --version-control"
    local option= attached= prefix=

    # "--merge=di" arrives as one word, or as "--merge" "=" "di" when '='
    # breaks words (the bash default).
    if [[ $cur == --*=* ]]; then
        option=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=} attached=1
    elif [[ $cur == = && $prev == --* ]]; then
        option=$prev cur= attached=1
    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
        option=${COMP_WORDS[COMP_CWORD-2]} attached=1
    else
        option=$prev
    fi

    local words=
    case $option in
        --merge) [[ $attached ]] && words="merge diff3" ;;
        --reject-format) words="context unified" ;;
        --report) words="json" ;;
        -p|--strip) words="auto" ;;
        --quoting-style) words="literal shell shell-always c escape" ;;
        -V|--version-control) words="simple numbered existing" ;;
        -i|--input|-o|--output|-r|--reject-file)
            COMPREPLY=($(compgen -P "$prefix" -f -- "$cur"))
            return ;;
        -d|--directory)
            COMPREPLY=($(compgen -P "$prefix" -d -- "$cur"))
            return ;;
        -F|--fuzz|-g|--get|-D|--ifdef|-B|--prefix|-Y|--basename-prefix|-z|--suffix)
            return ;;
    esac
    if [[ $words ]]; then
        COMPREPLY=($(compgen -P "$prefix" -W "$words" -- "$cur"))
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$long_options" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -F _patch patch
