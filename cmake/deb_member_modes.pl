#!/usr/bin/perl
# Sets the mode of every member of an ar archive (a .deb) to 100644 in its
# header, in place; nothing else in the file changes.
# usage: deb_member_modes.pl FILE...
use strict;
use warnings;

for my $file (@ARGV) {
    open(my $f, '+<:raw', $file) or die "$file: $!\n";
    my ($magic, $header);
    read($f, $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$file: not an ar archive\n";
    my $at = 8;
    while (1) {
        seek($f, $at, 0) or die "$file: $!\n";
        my $got = read($f, $header, 60);
        last if $got == 0;
        $got == 60 && substr($header, 58, 2) eq "`\n" or die "$file: bad member header at $at\n";
        substr($header, 48, 10) =~ /^\s*(\d+)\s*$/ or die "$file: bad member size at $at\n";
        my $size = $1;
        seek($f, $at + 40, 0) or die "$file: $!\n";
        print $f sprintf('%-8s', '100644') or die "$file: $!\n";
        $at += 60 + $size + ($size % 2);
    }
    close($f) or die "$file: $!\n";
}
