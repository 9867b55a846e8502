# fish completion for quarn: its options, the log file name, and the file
# name attached to -a or -A (-aexam<TAB> gives -aexamples/).

function __quarn_complete
    set -l token (commandline -ct)
    if string match -qr -- '^-[aA]' $token
        # The name is part of the same word: complete what follows the two
        # option characters as a path, and put the option back in front.
        set -l option (string sub -l 2 -- $token)
        for path in (__fish_complete_path (string sub -s 3 -- $token))
            printf '%s%s\n' $option $path
        end
    else if string match -q -- '-*' $token
        # Only those that begin with the word: fish would match the words
        # of a description too.
        printf '%s\t%s\n' \
            -a 'read the area list file named right after it (-aareas.txt)' \
            -t 'end the report with the totals block' \
            -r 'right-aligned layout instead of the dotted one' \
            -D 'trace every step on standard error' \
            -h 'print the usage message' |
            string match -- "$token*"
    else
        __fish_complete_path $token
    end
end

# -f: no file names but those that the function offers.
complete -c quarn -f -a '(__quarn_complete)'
