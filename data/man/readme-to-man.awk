# Turns the README's "zota-cli(1)" section into a man page: the README is the
# one source of the page. Variables: version (the program's version).
function code(text,   out, piece) {
    # `x` becomes bold; inside it a hyphen is a real minus, as options need.
    out = ""
    while (match(text, /`[^`]*`/)) {
        piece = substr(text, RSTART + 1, RLENGTH - 2)
        gsub(/-/, "\\-", piece)
        # A long JSON example may break after a comma instead of running
        # past the right margin.
        gsub(/,/, ",\\:\\%", piece)
        out = out substr(text, 1, RSTART - 1) "\\fB\\%" piece "\\fR"
        text = substr(text, RSTART + RLENGTH)
    }
    return out text
}
function line(text) {
    if (pending)
        print ".PP"
    pending = 0
    gsub(/\\/, "\\e", text)
    gsub(/\\e\|/, "|", text)
    text = code(text)
    if (text ~ /^[.']/)
        text = "\\&" text
    print text
}
function cell(text) {
    sub(/^[ \t]+/, "", text)
    sub(/[ \t]+$/, "", text)
    return text
}
BEGIN {
    print ".TH ZOTA-CLI 1 \"\" \"zota " version "\" \"User Commands\""
    # Ragged right: a long option or JSON line never leaves a line that
    # cannot be spread to the margin.
    print ".ad l"
}
/^## zota-cli\(1\)/ { inside = 1; next }
inside && /^## / { exit }
!inside { next }
# A fenced block is printed as it stands, indented and unfilled.
/^```/ {
    if (fenced)
        print ".fi\n.RE"
    else
        print ".PP\n.RS 4\n.nf"
    fenced = !fenced
    pending = !fenced
    next
}
fenced {
    gsub(/\\/, "\\e")
    gsub(/-/, "\\-")
    if ($0 ~ /^[.']/)
        $0 = "\\&" $0
    print
    next
}
/^### / {
    sub(/^### /, "")
    print ".SH " toupper($0)
    pending = 0
    section = toupper($0)
    next
}
/^\|[- |]*\|$/ { next }                       # a table's rule
/^\| *option *\|/ { next }                    # its header
/^\|/ {
    row = $0
    gsub(/\\\|/, "\001", row)
    split(row, cells, "|")
    pending = 0
    print ".TP"
    name = cell(cells[2]); meaning = cell(cells[3])
    gsub(/\001/, "\\|", name); gsub(/\001/, "\\|", meaning)
    line(name)
    line(meaning)
    next
}
/^- / { pending = 0; print ".IP \\(bu 2"; sub(/^- /, ""); line($0); next }
/^ +[^ ]/ && section != "" { sub(/^ +/, ""); line($0); next }
/^$/ { pending = 1; next }
{
    if (section == "NAME") {
        sub(/ - /, " \\- ")
        print
        next
    }
    line($0)
    # Each form of the command on a line of its own.
    if (section == "SYNOPSIS")
        print ".br"
}
