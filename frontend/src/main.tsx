import { render } from 'preact';
import { App } from './app';
import './styles.css';

performance.mark('page script started');
render(<App />, document.getElementById('root')!);
performance.mark('page rendered');
