#!/usr/bin/env python3
"""The users-file merge done with configparser, as a yardstick for vns_mergeconf:
PROGRAM_FOLDER/Conf/com.vns.users.ini merged into PROGRAM_FOLDER/Data/com.vns.users.ini
by the same rules (transfer groups follow the template's key names, matched
without regard to case; new keys take the template's value; nothing else changes)."""
import configparser
import os
import sys

GROUPS = ("vns.aspera", "vns.ruxo", "vns.ftp")


def load(path):
    parser = configparser.RawConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


def main():
    folder = sys.argv[1]
    template = os.path.join(folder, "Conf", "com.vns.users.ini")
    users_path = os.path.join(folder, "Data", "com.vns.users.ini")
    if not os.path.exists(users_path):
        os.makedirs(os.path.dirname(users_path), exist_ok=True)
        with open(template, "rb") as src, open(users_path, "wb") as dst:
            dst.write(src.read())
        return
    conf = load(template)
    users = load(users_path)
    changed = False
    for group in GROUPS:
        user_keys = {k.lower(): k for k in users[group]} if users.has_section(group) else {}
        conf_keys = {k.lower(): k for k in conf[group]} if conf.has_section(group) else {}
        for fold, key in conf_keys.items():
            if fold not in user_keys:
                if not users.has_section(group):
                    users.add_section(group)
                users[group][key] = conf[group][key]
                changed = True
        for fold, key in user_keys.items():
            if fold not in conf_keys:
                users.remove_option(group, key)
                changed = True
    if changed:
        with open(users_path, "w", encoding="utf-8") as f:
            users.write(f, space_around_delimiters=False)


if __name__ == "__main__":
    main()
