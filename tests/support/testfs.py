#!/usr/bin/python3
# A small FUSE file system of the tests' own over a folder, for the roads a
# real file system shows only on other machines: it can fold letter case in
# names, as exFAT and the shared folders of other systems do (a name finds
# the entry that equals it ignoring case; what a name is known by stays the
# path it was asked by, so two spellings give two inode numbers), and it
# can refuse every rename (as some network and archive file systems do).
#
#   testfs.py [--fold-case] [--refuse-rename] FOLDER MOUNTPOINT
#
# Runs in the foreground until unmounted (fusermount -u MOUNTPOINT).
import argparse
import errno
import os

from fusepy import FUSE, FuseOSError, Operations


class TestFs(Operations):
    def __init__(self, root, fold_case, refuse_rename):
        self.root = root
        self.fold_case = fold_case
        self.refuse_rename = refuse_rename

    # The backing path of `path`: each component, where the case is folded
    # and no entry bears it exactly, the first entry equal to it ignoring case.
    def real(self, path):
        real = self.root
        for part in [p for p in path.split('/') if p]:
            candidate = os.path.join(real, part)
            if self.fold_case and not os.path.lexists(candidate):
                try:
                    for entry in sorted(os.listdir(real)):
                        if entry.lower() == part.lower():
                            candidate = os.path.join(real, entry)
                            break
                except OSError:
                    pass
            real = candidate
        return real

    def _call(self, f, *args):
        try:
            return f(*args)
        except OSError as e:
            raise FuseOSError(e.errno)

    def getattr(self, path, fh=None):
        st = self._call(os.lstat, self.real(path))
        return {k: getattr(st, k) for k in (
            'st_mode', 'st_nlink', 'st_uid', 'st_gid', 'st_size',
            'st_atime', 'st_mtime', 'st_ctime')}

    def readdir(self, path, fh):
        return ['.', '..'] + self._call(os.listdir, self.real(path))

    def readlink(self, path):
        return self._call(os.readlink, self.real(path))

    def access(self, path, mode):
        if not os.access(self.real(path), mode):
            raise FuseOSError(errno.EACCES)

    def chmod(self, path, mode):
        return self._call(os.chmod, self.real(path), mode)

    def chown(self, path, uid, gid):
        return self._call(os.lchown, self.real(path), uid, gid)

    def utimens(self, path, times=None):
        return self._call(os.utime, self.real(path), times)

    def mkdir(self, path, mode):
        return self._call(os.mkdir, self.real(path), mode)

    def rmdir(self, path):
        return self._call(os.rmdir, self.real(path))

    def unlink(self, path):
        return self._call(os.unlink, self.real(path))

    def symlink(self, target, source):
        return self._call(os.symlink, source, self.real(target))

    def link(self, target, source):
        return self._call(os.link, self.real(source), self.real(target))

    def rename(self, old, new):
        if self.refuse_rename:
            raise FuseOSError(errno.EPERM)
        return self._call(os.rename, self.real(old), self.real(new))

    def statfs(self, path):
        st = self._call(os.statvfs, self.real(path))
        return {k: getattr(st, k) for k in (
            'f_bavail', 'f_bfree', 'f_blocks', 'f_bsize', 'f_favail',
            'f_ffree', 'f_files', 'f_flag', 'f_frsize', 'f_namemax')}

    def open(self, path, flags):
        return self._call(os.open, self.real(path), flags)

    def create(self, path, mode, fi=None):
        return self._call(os.open, self.real(path), os.O_RDWR | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return self._call(os.pread, fh, size, offset)

    def write(self, path, data, offset, fh):
        return self._call(os.pwrite, fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            return self._call(os.ftruncate, fh, length)
        return self._call(os.truncate, self.real(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        return self._call(os.fsync, fh)

    def release(self, path, fh):
        return self._call(os.close, fh)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--fold-case', action='store_true')
    parser.add_argument('--refuse-rename', action='store_true')
    parser.add_argument('root')
    parser.add_argument('mountpoint')
    args = parser.parse_args()
    FUSE(TestFs(os.path.realpath(args.root), args.fold_case, args.refuse_rename),
         args.mountpoint, foreground=True, nothreads=True, default_permissions=True,
         allow_other=os.geteuid() == 0)


if __name__ == '__main__':
    main()
