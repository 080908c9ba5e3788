# Run by cpack once the packages are made (CPACK_POST_BUILD_SCRIPTS): cpack
# writes each member of a .deb's ar archive (debian-binary, control.tar,
# data.tar) with the mode its temporary file got from the umask. Every
# member header is rewritten to mode 100644, so the package is the same bytes
# under any umask; nothing else in the file changes.
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _deb MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND perl -e [=[
    my $file = shift;
    open(my $f, '+<:raw', $file) or die "$file: $!\n";
    read($f, my $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$file: not an ar archive\n";
    my $at = 8;
    while (1) {
      seek($f, $at, 0) or die;
      my $got = read($f, my $header, 60);
      last if $got == 0;
      $got == 60 && substr($header, 58, 2) eq "`\n" or die "$file: bad member header at $at\n";
      my $size = substr($header, 48, 10);
      $size =~ /^\s*(\d+)\s*$/ or die "$file: bad member size at $at\n";
      seek($f, $at + 40, 0) or die;
      print $f sprintf('%-8s', '100644') or die;
      $at += 60 + $1 + ($1 % 2);
    }
    close($f) or die "$file: $!\n";
  ]=] ${_deb} RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "could not set the member modes of ${_deb}")
  endif()
endforeach()
