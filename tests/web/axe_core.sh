# SPDX-FileCopyrightText: 2026 The Tumblevale developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Sourced by the page tests' scripts with WORK set to their work folder:
# axe-core, the accessibility checker that the tests run inside the page,
# comes from the npm registry at one pinned version into a folder of the work
# folder, fetched once, and TUMBLEVALE_AXE_JS names its axe.min.js. The site
# itself never carries it.
axe_version=4.14.1
axe_dir="$WORK/axe-core-$axe_version"
if [ ! -f "$axe_dir/node_modules/axe-core/axe.min.js" ]; then
    rm -rf "$axe_dir"
    npm_config_cache="$WORK/npm-cache" npm install --prefix "$axe_dir" --no-save --no-audit --no-fund \
        --loglevel=error -E "axe-core@$axe_version" >/dev/null
fi
export TUMBLEVALE_AXE_JS="$axe_dir/node_modules/axe-core/axe.min.js"
