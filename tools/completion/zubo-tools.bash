# Bash completion for zubo-client and zubo-provider-sim: their subcommands, their options, the
# formats -v takes, files where an option takes a file and the default instance name.
#
#   source tools/completion/zubo-tools.bash        # in this shell, or from ~/.bashrc
#
# (or copy it to ~/.local/share/bash-completion/completions/zubo-client and .../zubo-provider-sim).
# tests/tools/CompletionTest.cpp checks it against each tool's --help.

_zubo_formats="brief long process raw tag thread threadtime time color"
_zubo_instance="vendor.zubo.hardware.zubocameraprovider.IZuboCameraProvider/default"
_zubo_client_subcommands="submit set-callback has-callback listen wait-death list info dump help session"

# The value of an option both tools take the same way; 1 when prev takes no value of that kind.
_zubo_value() {
    local prev=$1 cur=$2
    case $prev in
        -v | --format) COMPREPLY=($(compgen -W "$_zubo_formats" -- "$cur")) ;;
        --instance) COMPREPLY=($(compgen -W "$_zubo_instance" -- "$cur")) ;;
        --library | --file | --fd | --out | --reply-fd | -s | --scenario)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            ;;
        --log | --wait-timeout | --timeout | --text | --hex | --reply-text | --reply-hex | \
            --reply-command | --threads) COMPREPLY=() ;;
        *) return 1 ;;
    esac
    return 0
}

_zubo_client() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    _zubo_value "$prev" "$cur" && return 0
    # The subcommand: the first word that is neither an option nor an option's value.
    local i sub=""
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -v | --format | --library | --log | --wait-timeout) ((i++)) ;;
            -*) ;;
            *) sub=${COMP_WORDS[i]} && break ;;
        esac
    done
    local words
    case $sub in
        "")
            words="--library -v --format --verbose --log --wait-timeout --version -h --help"
            [[ $cur == -* ]] || words=$_zubo_client_subcommands
            ;;
        submit) words="--text --hex --file --fd --out --json -h --help" ;;
        set-callback) words="--reply-text --reply-hex --reply-command --reply-fd -h --help" ;;
        listen) words="--reply-text --reply-hex --reply-command --reply-fd --reregister \
            -h --help" ;;
        wait-death) words="--timeout -h --help" ;;
        list) words="--instance --all --json -h --help" ;;
        info) words="--instance --json -h --help" ;;
        dump) words="--instance -h --help" ;;
        help) [[ $((COMP_CWORD - i)) == 1 ]] && words=$_zubo_client_subcommands ;;
        *) words="-h --help" ;;
    esac
    COMPREPLY=($(compgen -W "$words" -- "$cur"))
}

_zubo_provider_sim() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    _zubo_value "$prev" "$cur" && return 0
    COMPREPLY=($(compgen -W "-s --scenario --instance --replace --threads -v --format --verbose \
        --log -q --quiet --version -h --help" -- "$cur"))
}

complete -F _zubo_client zubo-client
complete -F _zubo_provider_sim zubo-provider-sim
