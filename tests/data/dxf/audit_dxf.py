#!/usr/bin/python3
"""Audits a DXF file with ezdxf and dumps what ezdxf reads from it.

Usage: audit_dxf.py FILE.dxf REPORT ORACLE
REPORT lines (tab separated): "version <v>", "errors <n>", "fixes <n>", then one "error <text>"
or "fix <text>" line per finding. ORACLE: as dump_oracle.py writes it.
"""
import sys

import ezdxf

from dump_oracle import dump


def main():
    src, report, oracle = sys.argv[1:4]
    doc = ezdxf.readfile(src)
    auditor = doc.audit()
    with open(report, "w", encoding="utf-8") as f:
        f.write(f"version\t{doc.dxfversion}\n")
        f.write(f"errors\t{len(auditor.errors)}\n")
        f.write(f"fixes\t{len(auditor.fixes)}\n")
        for e in auditor.errors:
            f.write(f"error\t{e.message}\n")
        for e in auditor.fixes:
            f.write(f"fix\t{e.message}\n")
    dump(src, oracle)


if __name__ == "__main__":
    main()
