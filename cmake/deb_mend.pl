#!/usr/bin/perl
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The tavo_cctv authors
# Mends .deb files that cpack made, in place:
#   - every member of the ar archive (debian-binary, control.tar.gz,
#     data.tar.*) gets mode 100644 in its header, whatever the umask cpack
#     ran under gave its temporary file;
#   - with --multi-arch-same, the control file gets the field
#     "Multi-Arch: same", which cpack cannot write: the package can then be
#     installed beside its copy for another architecture.
# Everything else stays byte for byte: the data member, the other control
# members and their tar headers.
# usage: deb_mend.pl [--multi-arch-same] FILE...
use strict;
use warnings;
use IO::Compress::Gzip qw(gzip $GzipError);
use IO::Uncompress::Gunzip qw(gunzip $GunzipError);

my $multi_arch = @ARGV && $ARGV[0] eq '--multi-arch-same' ? shift @ARGV : undef;

# The tar archive with its ./control file given the field, after the
# Maintainer field, where the fields' order (alphabetical, as cpack writes
# them) puts it.
sub with_multi_arch {
    my ($tar, $file) = @_;
    my $at = 0;
    while ($at + 512 <= length $tar) {
        my $header = substr($tar, $at, 512);
        last if $header =~ /^\0{512}$/;
        (my $name = substr($header, 0, 100)) =~ s/\0.*//s;
        my $size = oct(substr($header, 124, 12) =~ s/[\0 ]//gr);
        my $blocks = int(($size + 511) / 512);
        if ($name eq './control' || $name eq 'control') {
            my $control = substr($tar, $at + 512, $size);
            die "$file: control has a Multi-Arch field already\n" if $control =~ /^Multi-Arch:/m;
            $control =~ s/^(Maintainer:[^\n]*\n(?:[ \t][^\n]*\n)*)/$1Multi-Arch: same\n/m
                or die "$file: control has no Maintainer field\n";
            substr($header, 124, 12) = sprintf('%011o', length $control) . "\0";
            substr($header, 148, 8) = ' ' x 8;
            my $sum = unpack('%32C*', $header);
            substr($header, 148, 8) = sprintf('%06o', $sum) . "\0 ";
            my $padded = $control . ("\0" x ((512 - length($control) % 512) % 512));
            return substr($tar, 0, $at) . $header . $padded . substr($tar, $at + 512 + 512 * $blocks);
        }
        $at += 512 + 512 * $blocks;
    }
    die "$file: no control file in control.tar\n";
}

for my $file (@ARGV) {
    open(my $in, '<:raw', $file) or die "$file: $!\n";
    my $deb = do { local $/; <$in> };
    close($in);
    substr($deb, 0, 8) eq "!<arch>\n" or die "$file: not an ar archive\n";
    my $out = "!<arch>\n";
    my $at = 8;
    while ($at < length $deb) {
        my $header = substr($deb, $at, 60);
        length($header) == 60 && substr($header, 58, 2) eq "`\n" or die "$file: bad member header at $at\n";
        substr($header, 48, 10) =~ /^\s*(\d+)\s*$/ or die "$file: bad member size at $at\n";
        my $size = $1;
        my $body = substr($deb, $at + 60, $size);
        $at += 60 + $size + ($size % 2);
        (my $name = substr($header, 0, 16)) =~ s/[\/ ]+$//;
        if ($multi_arch && $name eq 'control.tar.gz') {
            my ($tar, $packed);
            gunzip(\$body => \$tar) or die "$file: $GunzipError\n";
            # No name and no time stamp in the gzip header, as gzip -n.
            gzip(\with_multi_arch($tar, $file) => \$packed, -Level => 9, Minimal => 1) or die "$file: $GzipError\n";
            $body = $packed;
            substr($header, 48, 10) = sprintf('%-10d', length $body);
        } elsif ($multi_arch && $name =~ /^control\.tar/) {
            die "$file: $name: only a gzip control member is mended\n";
        }
        substr($header, 40, 8) = sprintf('%-8s', '100644');
        $out .= $header . $body . (length($body) % 2 ? "\n" : '');
    }
    open(my $f, '>:raw', "$file.mending") or die "$file.mending: $!\n";
    print $f $out or die "$file.mending: $!\n";
    close($f) or die "$file.mending: $!\n";
    rename("$file.mending", $file) or die "$file: $!\n";
}
